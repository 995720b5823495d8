// The match finder of --fast: buckets of the latest positions of each hash.
//
// A four-byte hash picks a bucket of WAYS entries, the newest first: the
// low 16 bits of the latest positions whose first four bytes hash there,
// as a chain of that hash would list them, but side by side in one cache
// line, each with a tag of eight more bits of its hash. A search reads the
// bucket once and weighs all eight tags at once, in one 64-bit word, with
// no load waiting on the one before: only the entries whose tags agree
// (as good as always the same four bytes; of others, one in 256) are
// read, nearest first, and of those the byte that would make the match
// longer than the best so far and the four bytes pick the ones compared
// on. On bytes with few repeats, as in executables, most searches read no
// entry at all. Entering a position moves the bucket up by one entry.
//
// An entry is the low 16 bits of its position, so that it stands for the
// one position with those bits within 65,536 bytes back; one that old, or
// from before the finder's last reset, leads somewhere whose bytes are
// compared, which costs a compare, never a wrong match. The table takes
// 2^BUCKET_BITS buckets of 32 bytes (1 MB), within a core's second-level
// cache.
//
// Three-byte matches come from a table of the latest position of each
// three-byte hash (32 KB more): a short match pays only when it is near,
// and the latest one is the nearest.
#ifndef MKSFX_COMPRESS_MATCH_HASH_BUCKETS_H
#define MKSFX_COMPRESS_MATCH_HASH_BUCKETS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "compress/match/common.h"
#include "core/format_constants.h"

namespace mksfx {

class HashBuckets {
public:
    enum : unsigned {
        KEY = 4,  // the bytes the buckets are kept on
        WAYS = 8,
        BUCKET_BITS = 15,
        NEAR3_BITS = 14,
        STRIDE = 4,  // 64-bit words a bucket: the positions in two, the tags in one, one unused
    };

    HashBuckets()
        : buckets_(new uint64_t[(size_t(1) << BUCKET_BITS) * STRIDE]), near3_(new uint16_t[size_t(1) << NEAR3_BITS]) {}

    // Makes the finder a fresh one over the size bytes of data, for matches
    // at most `window` back: nothing entered. Positions are then entered
    // in order, each once, from any first one. The tables are kept from
    // one use to the next, so that their pages are not faulted in again,
    // and cleared, so that what a search finds does not depend on the
    // finder's earlier use.
    void reset(const uint8_t* data, size_t size, unsigned window) {
        data_ = data, size_ = size, window_ = window;
        std::fill_n(buckets_.get(), (size_t(1) << BUCKET_BITS) * STRIDE, uint64_t(0));
        std::fill_n(near3_.get(), size_t(1) << NEAR3_BITS, uint16_t(0));
    }

    // Enters pos (KEY bytes readable there) without looking for its
    // matches.
    void skip(size_t pos) {
        const uint32_t v = load32(pos);
        near3_[hash3(v)] = static_cast<uint16_t>(pos);
        enter(bucket(v), tag(v), pos);
    }

    // Enters the positions [from, to) that have KEY bytes after them.
    // The tables are held in locals: the stores of enter could alias the
    // finder's own fields, which would have them read again for each
    // position.
    void skip_range(size_t from, size_t to) {
        to = std::min(to, size_ >= KEY ? size_ - KEY + 1 : 0);
        const uint8_t* const data = data_;
        uint64_t* const buckets = buckets_.get();
        uint16_t* const near3 = near3_.get();
        for (size_t p = from; p < to; ++p) {
            const uint32_t v = mksfx::load32(data + p);
            near3[hash3(v)] = static_cast<uint16_t>(p);
            enter(buckets + size_t(hash4(v)) * STRIDE, tag(v), p);
        }
    }

    // Fetches the bucket of pos (KEY bytes readable there) ahead of its
    // search or its entry. Not the three-byte table's entry: that table
    // (32 KB) stays in the nearest caches anyway, and fetching it cost 2%
    // of the time on the mix of bench/mix.sh.
    void prefetch(size_t pos) const { __builtin_prefetch(bucket(load32(pos))); }

    // The longest match at pos (KEY bytes readable there) longer than
    // `best` and at most `limit` long (limit bytes readable at pos), nearest
    // first among equals: among the `depth` (at most WAYS) newest entries
    // of its bucket, then, when they give no match of four bytes, the
    // latest position of its three-byte hash. A three-byte match counts
    // only up to `far3` back. The compares end at a match of `nice` bytes.
    // {0, 0} when none is longer than best. Enters pos.
    __attribute__((always_inline)) Found find(size_t pos, unsigned depth, unsigned best, unsigned nice, unsigned far3,
                                              unsigned limit) {
        const uint8_t* const cur = data_ + pos;
        const uint32_t v = load32(pos);
        const size_t reach = std::min<size_t>(pos, window_);
        uint16_t* const near3 = &near3_[hash3(v)];
        const size_t back3 = size_t(uint16_t(pos - *near3 - 1)) + 1;
        *near3 = static_cast<uint16_t>(pos);
        uint64_t* const b = bucket(v);
        const uint64_t newer = b[0], older = b[1], tags = b[2];
        const uint8_t t = tag(v);
        enter(b, t, pos);
        ++work_;

        Found found = {0, 0};
        if (best >= limit) return found;
        nice = std::min(nice, limit);
        if (limit < 8) {
            // Near the input's end: the candidates one by one.
            size_t backs[1 + WAYS];
            backs[0] = back3;
            for (unsigned k = 0; k < WAYS; ++k) backs[1 + k] = back_of(pos, k < 4 ? newer : older, k);
            return careful(cur, backs, 1 + std::min<unsigned>(depth, WAYS), reach, best, nice, far3, limit);
        }
        // The entries whose tags agree, all eight at once: the high bit of
        // each byte of `agree` that is zero in tags ^ t (a byte's low seven
        // bits plus 0x7F carry into its high bit unless they are all zero,
        // and never into the next byte). Of those, within reach and nearest
        // first, the byte that would make the match longer than the best so
        // far and the four bytes pick the ones compared on.
        const uint64_t x = tags ^ (uint64_t(t) * 0x0101010101010101u);
        const uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
        uint64_t agree = ~(((x & low7) + low7) | x | low7);
        if (depth < WAYS) agree &= (uint64_t(1) << (8 * depth)) - 1;
        const uint32_t here = v_native(cur);
        const uint64_t words[2] = {newer, older};
        const uint16_t before = static_cast<uint16_t>(pos - 1);
        while (agree != 0) {
            const unsigned k = static_cast<unsigned>(__builtin_ctzll(agree)) / 8;
            agree &= agree - 1;
            const size_t back = size_t(uint16_t(before - entry(words, k))) + 1;
            if (back > reach) continue;
            const uint8_t* const m = cur - back;
            ++work_;
            if (m[best] != cur[best] || v_native(m) != here) continue;
            const unsigned len = 4 + common_length(m + 4, cur + 4, limit - 4);
            if (len > best) {
                best = len;
                found = {len, static_cast<unsigned>(back)};
                if (len >= nice) break;
            }
        }
        if (best < 4) {
            // The latest three-byte position, when the bucket gave no match
            // of four bytes (one that matches in four is as good as always
            // in the bucket too). Whether it matches is as good as random:
            // its first eight bytes are weighed without a branch (a
            // position out of reach reads pos's own bytes and counts as no
            // match), and only a match of all eight compared on.
            const bool ok = back3 <= reach;
            const uint64_t x = load64(ok ? cur - back3 : cur) ^ load64(cur);
            unsigned len = x != 0 ? static_cast<unsigned>(__builtin_ctzll(x)) / 8 : 8;
            len = ok ? len : 0;
            if (len == 8) len = 8 + common_length(cur - back3 + 8, cur + 8, limit - 8);
            if (len > best && (len > 3 || back3 <= far3)) {
                best = len;
                found = {len, static_cast<unsigned>(back3)};
            }
        }
        return found;
    }

    // The searches since the finder was made, and the candidates that they
    // compared past the first four bytes: a measure of their work, which
    // `depth` bounds per search whatever the input (the first four bytes
    // of the candidates cost the same in every search).
    size_t work() const { return work_; }

private:
    // find near the input's end, where fewer than 8 bytes may be read: the
    // candidates one by one.
    static Found careful(const uint8_t* cur, const size_t* backs, unsigned count, size_t reach, unsigned best,
                         unsigned nice, unsigned far3, unsigned limit) {
        Found found = {0, 0};
        for (unsigned k = 0; k < count; ++k) {
            const size_t back = backs[k];
            if (back > reach) continue;
            const unsigned len = common_length(cur - back, cur, limit);
            const unsigned least = k == 0 ? (back <= far3 ? 3 : 4) : 4;
            if (len >= least && len > best) {
                best = len;
                found = {len, static_cast<unsigned>(back)};
                if (len >= nice) break;
            }
        }
        return found;
    }

    // How far back the bucket entry k (of the word holding it) lies from
    // pos: 1 to 65,536.
    static size_t back_of(size_t pos, uint64_t word, unsigned k) {
        return size_t(uint16_t(pos - uint16_t(word >> (16 * (k % 4))) - 1)) + 1;
    }
    // Entry k of a bucket's two words of entries.
    static uint16_t entry(const uint64_t* words, unsigned k) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        uint16_t e;
        std::memcpy(&e, reinterpret_cast<const uint8_t*>(words) + 2 * k, 2);
        return e;
#else
        return static_cast<uint16_t>(words[k / 4] >> (16 * (k % 4)));
#endif
    }
    // The four bytes at p as the machine holds them, for compares.
    static uint32_t v_native(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    uint32_t load32(size_t pos) const { return mksfx::load32(data_ + pos); }
    // The hashes of the first four and first three bytes of v, the first
    // byte lowest.
    static uint32_t hash4(uint32_t v) { return (v * 0x9E3779B1u) >> (32 - BUCKET_BITS); }
    static uint32_t hash3(uint32_t v) { return ((v << 8) * 0x9E3779B1u) >> (32 - NEAR3_BITS); }
    uint64_t* bucket(uint32_t v) const { return buckets_.get() + size_t(hash4(v)) * STRIDE; }
    // Eight more bits of the four-byte hash, which tell most entries of
    // other four bytes in the same bucket apart without reading them.
    static uint8_t tag(uint32_t v) { return static_cast<uint8_t>((v * 0x9E3779B1u) >> (32 - BUCKET_BITS - 8)); }
    // Enters pos, with its tag t, as the newest of bucket b, the oldest
    // entry dropped. Each word of the bucket is read and written whole, so
    // that entering the next position in the same bucket (as in a run of
    // one byte) reads what the stores left without waiting on them to
    // reach the cache.
    //
    // On x86-64 the two words of entries move up as one 16-byte register,
    // by one shift of its bytes: the shift across two words that the
    // compiler makes of them otherwise costs several steps on the bucket
    // in memory. They are read and written as two words, which the
    // compiler joins into one 16-byte load and store, not through a
    // 16-byte pointer, which it would take to alias every field of the
    // finder and of the parse and read them all again after each store.
    static void enter(uint64_t* b, uint8_t t, size_t pos) {
#if defined(__SSE2__) && defined(__x86_64__)
        __m128i e = _mm_set_epi64x(static_cast<long long>(b[1]), static_cast<long long>(b[0]));
        e = _mm_insert_epi16(_mm_slli_si128(e, 2), int(uint16_t(pos)), 0);
        b[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(e));
        b[1] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(e, e)));
#else
        const uint64_t newer = b[0];
        b[1] = b[1] << 16 | newer >> 48;
        b[0] = newer << 16 | uint16_t(pos);
#endif
        b[2] = b[2] << 8 | t;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    unsigned window_ = 0;
    // Per four-byte hash STRIDE words: the WAYS entries in two, the newest
    // in the low 16 bits of the first, the oldest in the high 16 bits of
    // the second, and their tags in the third, the newest in its low byte.
    std::unique_ptr<uint64_t[]> buckets_;
    std::unique_ptr<uint16_t[]> near3_;    // the latest position of each three-byte hash, its low 16 bits
    size_t work_ = 0;
};

}  // namespace mksfx

#endif
