// The lazy parse's match finder: hash chains over a method's whole window.
// (common_length serves every finder.)
//
// Chains are kept on the first four bytes: head[h] is the latest position
// whose four bytes hash to h, and prev[p mod 65,536] how far back the
// position before p with the same hash lies, so a chain runs from the
// newest candidate to the oldest. Links of 16 bits keep the chain table at
// 128 KB, where the walk's scattered reads stay in cache. Four bytes rather
// than three keep the many short coincidences of binaries out of the
// chains, which then hold candidates worth comparing. Three-byte matches
// are found apart, in a table that holds only the latest position of each
// three-byte hash: a short match pays only when it is near, and the latest
// one is the nearest.
//
// 65,536 chain slots cover method 6's whole window; a slot is overwritten
// exactly when its position leaves the window, and the walk stops at the
// window's edge before it could read one. 16 hash bits keep chains of
// unrelated strings short. Head positions are stored plus one, so 0 marks
// an empty bucket.
#ifndef MKSFX_MATCH_FINDER_H
#define MKSFX_MATCH_FINDER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format_constants.h"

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

class MatchFinder {
public:
    enum : unsigned {
        HASH_BITS = 16,
        KEY = 4,  // the bytes the chains are kept on
        CHAIN_SLOTS = 65536,
        GOOD_CHAIN = 4,  // candidates tried after a match of `good` bytes
    };

    MatchFinder(const uint8_t* data, size_t size, unsigned window)
        : data_(data), size_(size), window_(window), head3_(1u << HASH_BITS, 0), head_(1u << HASH_BITS, 0),
          prev_(CHAIN_SLOTS, 0) {}

    // Makes a fresh finder begin at pos, as if the positions before it
    // held nothing: entered from there on, a window's worth of positions
    // before a stretch makes it find there what a finder that went through
    // the whole input would.
    void start_at(size_t pos) { next_ = pos; }

    // Enters the next position without looking for its matches.
    void skip() {
        Keys k = keys(next_);
        enter(k, next_ < size_ && k.room >= KEY ? head_[k.chain] : 0);
        ++next_;
    }

    // Enters the positions up to end.
    void skip_to(size_t end) {
        while (next_ < end) skip();
    }

    // Looks for matches at the next position over at most `chain`
    // candidates, nearest first, and tells on_longer(length, distance) of
    // each one longer than all nearer ones and than `best`: lengths and
    // distances both increase from call to call. Once a match is `good`
    // long only GOOD_CHAIN more candidates are tried: a farther match that
    // is longer still seldom pays for the walk. The walk ends at a match of
    // `nice` bytes. Then enters the position. Returns the longest length,
    // or `best` if nothing beat it. Lengths below MIN_MATCH are never
    // reported.
    //
    // The latest position of the three-byte hash comes first, then the
    // chain: every position on the chain shares those three bytes too, so
    // it is no nearer, and what is found comes in order of distance as it
    // is.
    template <class OnLonger>
    unsigned search(unsigned chain, unsigned good, unsigned nice, unsigned best, OnLonger on_longer) {
        const size_t pos = next_;
        const Keys k = keys(pos);
        if (k.room < MIN_MATCH) {
            ++next_;
            return best;
        }
        const unsigned limit = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, size_ - pos));
        if (best < MIN_MATCH - 1) best = MIN_MATCH - 1;
        const uint32_t older = k.room >= KEY ? head_[k.chain] : 0;
        if (best >= limit) {
            enter(k, older);
            ++next_;
            return best;
        }
        if (nice > limit) nice = limit;
        const uint8_t* cur = data_ + pos;
        unsigned longest = best;
        auto latest = [&](uint32_t c) {
            if (c == 0 || pos - (c - 1) > window_) return;
            unsigned len = common_length(data_ + (c - 1), cur, limit);
            if (len > longest) {
                longest = len;
                on_longer(len, static_cast<unsigned>(pos - (c - 1)));
            }
        };
        latest(head3_[k.h3]);

        // A walk needs a longest match short of the limit: the first test
        // of each candidate reads the byte just past it.
        for (uint32_t cand = older; cand != 0 && longest < nice && chain-- != 0;) {
            size_t c = cand - 1;
            if (pos - c > window_) break;
            const uint8_t* m = data_ + c;
            // The byte that would make the match longer than the best one
            // rejects most candidates at once.
            if (m[longest] == cur[longest] && m[0] == cur[0] && m[1] == cur[1]) {
                unsigned len = common_length(m, cur, limit);
                if (len > longest) {
                    longest = len;
                    on_longer(len, static_cast<unsigned>(pos - c));
                    if (len >= good && chain > GOOD_CHAIN) chain = GOOD_CHAIN;
                }
            }
            size_t back = size_t(prev_[c % CHAIN_SLOTS]) + 1;
            if (back > c) break;
            cand = static_cast<uint32_t>(c - back + 1);
        }
        enter(k, older);
        ++next_;
        return longest;
    }

private:
    // The hashes of a position's first three and four bytes, and how many
    // bytes from it on the input holds (up to 8).
    struct Keys {
        uint32_t h3, chain;
        unsigned room;
    };

    Keys keys(size_t pos) const {
        Keys k{0, 0, static_cast<unsigned>(std::min<size_t>(8, size_ - std::min(pos, size_)))};
        uint64_t v = 0;
        if (k.room == 8)
            std::memcpy(&v, data_ + pos, 8);
        else
            for (unsigned i = 0; i < k.room; ++i) v |= uint64_t(data_[pos + i]) << (8 * i);
        // Little-endian order: the first byte lowest.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        if (k.room == 8) v = __builtin_bswap64(v);
#endif
        k.h3 = hash(v << 40, HASH_BITS);
        k.chain = hash(v << 32, HASH_BITS);
        return k;
    }

    static uint32_t hash(uint64_t v, unsigned bits) { return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - bits)); }

    // Enters the position next_, whose keys are k and whose chain's latest
    // position was `older`. A position with fewer than three bytes after
    // it can start no match and is not entered; one with only three, in
    // the table of the latest three-byte position alone.
    void enter(const Keys& k, uint32_t older) {
        if (k.room < MIN_MATCH) return;
        const uint32_t here = static_cast<uint32_t>(next_ + 1);
        head3_[k.h3] = here;
        if (k.room < KEY) return;
        // The link is the distance to the older position less one, or
        // 65,535 (a distance of 65,536) when there is none: a link to a
        // position outside the chain only costs a compare, since every
        // candidate's bytes are compared anyway.
        prev_[next_ % CHAIN_SLOTS] = static_cast<uint16_t>(
            older != 0 && next_ - (older - 1) <= CHAIN_SLOTS ? next_ - older : CHAIN_SLOTS - 1);
        head_[k.chain] = here;
    }

    const uint8_t* data_;
    size_t size_;
    unsigned window_;
    size_t next_ = 0;  // the position the next search or skip is at
    std::vector<uint32_t> head3_;  // latest position of each three-byte hash
    std::vector<uint32_t> head_;   // latest position of each four-byte hash, the chains' heads
    std::vector<uint16_t> prev_;
};

}  // namespace mksfx

#endif
