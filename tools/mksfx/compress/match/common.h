// What every match finder shares: the length two strings have in common,
// eight bytes at a time, and the matches as the finders report them: one
// at a time (Found), or every position's candidates for a path to choose
// from (Candidates).
#ifndef MKSFX_COMPRESS_MATCH_COMMON_H
#define MKSFX_COMPRESS_MATCH_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mksfx {

// Length of the common prefix of a and b, at most limit. Eight bytes at a
// time; on a little-endian machine the lowest differing byte of the xor is
// the first differing byte of the strings.
inline unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned limit) {
    unsigned n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + static_cast<unsigned>(__builtin_ctzll(x ^ y)) / 8;
        n += 8;
    }
#endif
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Eight bytes from p, the first lowest, on any machine: what the finders
// hash and compare.
inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Four bytes from p, the first lowest, on any machine.
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// A match as a finder reports it.
struct Found {
    unsigned length, distance;
};

// A match that a path may take: its length and its position value (the
// distance less one).
struct Candidate {
    uint16_t length;
    uint16_t position;
};

// A match farther than the nearest one that reaches as far, in another
// position symbol: under prices that charge that symbol less than the
// nearer one's (a common distance's code can be short enough to make up
// for more extra bits), it is the cheaper way to the same lengths.
struct FartherMatch {
    uint16_t length;  // 0: none
    uint16_t position;
    uint8_t nearer;   // the position symbol of the nearest match that reaches as far
};

// The candidate matches of a stretch of the input, as a match finder gives
// them: those of the stretch's k-th byte are list[first[k]] up to
// list[first[k + 1]], each longer and farther than the one before, so that
// for any length the nearest distance that reaches it is known (a farther
// match costs more position bits where the prices rise with the distance).
// A finder may add up to one farther match per byte (farther[k]), which
// the paths weigh at all its lengths where its symbol is priced below the
// nearer one's; none (farther empty) for the default parse.
struct Candidates {
    size_t begin = 0;              // the stretch's first byte in the input
    std::vector<uint32_t> first;   // one per byte of the stretch, and one past its end
    std::vector<Candidate> list;
    std::vector<FartherMatch> farther;  // one per byte of the stretch, or none

    size_t bytes() const { return first.empty() ? 0 : first.size() - 1; }
};

}  // namespace mksfx

#endif
