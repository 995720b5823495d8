// The match finder of --fast: buckets of the latest positions of each hash.
//
// A four-byte hash picks a bucket of WAYS 16-bit entries, the newest first:
// the low 16 bits of the latest positions whose first four bytes hash
// there, as a chain of that hash would list them, but side by side in one
// cache line. A search reads the bucket once and then every candidate's
// bytes at once, with no load waiting on the one before, and lets through
// only the candidates whose first four bytes agree; of those, the byte
// that would make the match longer than the best so far picks the ones
// compared on. Entering a position moves the bucket up by one entry.
//
// An entry is the low 16 bits of its position, so that it stands for the
// one position with those bits within 65,536 bytes back; one that old, or
// from before the finder's last reset, leads somewhere whose bytes are
// compared, which costs a compare, never a wrong match. The table takes
// 2^BUCKET_BITS * WAYS * 2 bytes (512 KB), within a core's second-level
// cache beside the window.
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

#if defined(__SSE2__)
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
    };

    HashBuckets()
        : buckets_(new uint64_t[(size_t(1) << BUCKET_BITS) * 2]), near3_(new uint16_t[size_t(1) << NEAR3_BITS]) {}

    // Makes the finder a fresh one over the size bytes of data, for matches
    // at most `window` back: nothing entered. Positions are then entered
    // in order, each once, from any first one. The tables are kept from
    // one use to the next, so that their pages are not faulted in again,
    // and cleared, so that what a search finds does not depend on the
    // finder's earlier use.
    void reset(const uint8_t* data, size_t size, unsigned window) {
        data_ = data, size_ = size, window_ = window;
        std::fill_n(buckets_.get(), (size_t(1) << BUCKET_BITS) * 2, uint64_t(0));
        std::fill_n(near3_.get(), size_t(1) << NEAR3_BITS, uint16_t(0));
    }

    // Enters pos (KEY bytes readable there) without looking for its
    // matches.
    void skip(size_t pos) {
        const uint32_t v = load32(pos);
        near3_[hash3(v)] = static_cast<uint16_t>(pos);
        enter(bucket(v), pos);
    }

    // Enters the positions [from, to) that have KEY bytes after them.
    void skip_range(size_t from, size_t to) {
        to = std::min(to, size_ >= KEY ? size_ - KEY + 1 : 0);
        for (size_t p = from; p < to; ++p) skip(p);
    }

    // Fetches the table entries of pos (KEY bytes readable there) ahead of
    // its search or its entry.
    void prefetch(size_t pos) const {
        const uint32_t v = load32(pos);
        __builtin_prefetch(bucket(v));
        __builtin_prefetch(&near3_[hash3(v)]);
    }

    // The longest match at pos (KEY bytes readable there) longer than
    // `best` and at most `limit` long (limit bytes readable at pos), nearest
    // first among equals: the latest position of its three-byte hash, then
    // the `depth` (at most WAYS) newest entries of its bucket. A three-byte
    // match counts only up to `far3` back. The compares end at a match of
    // `nice` bytes. {0, 0} when none is longer than best. Enters pos.
    __attribute__((always_inline)) Found find(size_t pos, unsigned depth, unsigned best, unsigned nice, unsigned far3,
                                              unsigned limit) {
        const uint8_t* const cur = data_ + pos;
        const uint32_t v = load32(pos);
        const size_t reach = std::min<size_t>(pos, window_);
        uint16_t* const near3 = &near3_[hash3(v)];
        const size_t back3 = size_t(uint16_t(pos - *near3 - 1)) + 1;
        *near3 = static_cast<uint16_t>(pos);
        uint64_t* const b = bucket(v);
        const uint64_t newer = b[0], older = b[1];
        enter(b, pos);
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
        {
            // Whether the latest three-byte position matches is as good as
            // random: its first eight bytes are weighed without a branch (a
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
                if (len >= nice) return found;
            }
        }
        // Every candidate's first four bytes at once: a bit for each that
        // agrees. A candidate out of reach reads pos's own bytes and is
        // masked off.
        size_t backs[WAYS];
        unsigned agree = 0;
        const uint32_t here = v_native(cur);
        const unsigned n = std::min<unsigned>(depth, WAYS);
#if defined(__SSE2__)
        // The eight distances less one side by side, and which are within
        // reach, in a few instructions.
        static_assert(WAYS == 8, "a bucket is one 128-bit vector");
        const __m128i entries = _mm_set_epi64x(static_cast<long long>(older), static_cast<long long>(newer));
        const __m128i less = _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(pos - 1)), entries);
        alignas(16) uint16_t less_one[WAYS];
        _mm_store_si128(reinterpret_cast<__m128i*>(less_one), less);
        unsigned within = 0xFF;
        if (reach < 65536) {
            const __m128i over = _mm_subs_epu16(less, _mm_set1_epi16(static_cast<short>(reach - 1)));
            const __m128i in = _mm_cmpeq_epi16(over, _mm_setzero_si128());
            within = reach == 0 ? 0 : static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(in, in))) & 0xFF;
        }
        for (unsigned k = 0; k < WAYS; ++k) {
            if (k == n) break;
            const size_t back = size_t(less_one[k]) + 1;
            backs[k] = back;
            const unsigned ok = within >> k & 1;
            agree |= (ok & unsigned(v_native(cur - (ok ? back : 0)) == here)) << k;
        }
#else
        for (unsigned k = 0; k < WAYS; ++k) {
            if (k == n) break;
            const size_t back = back_of(pos, k < 4 ? newer : older, k);
            backs[k] = back;
            const unsigned ok = back <= reach;
            agree |= (ok & unsigned(v_native(cur - (ok ? back : 0)) == here)) << k;
        }
#endif
        // Those compared on, nearest first: the byte that would make the
        // match longer than the best one so far rejects most at once.
        while (agree != 0) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(agree));
            agree &= agree - 1;
            const uint8_t* const m = cur - backs[k];
            ++work_;
            if (m[best] != cur[best]) continue;
            const unsigned len = 4 + common_length(m + 4, cur + 4, limit - 4);
            if (len > best) {
                best = len;
                found = {len, static_cast<unsigned>(backs[k])};
                if (len >= nice) break;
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
    // find near the input's end, where fewer than 16 bytes may be read:
    // the candidates one by one.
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
    // The four bytes at p as the machine holds them, for compares.
    static uint32_t v_native(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    uint32_t load32(size_t pos) const {
        uint32_t v;
        std::memcpy(&v, data_ + pos, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        v = __builtin_bswap32(v);
#endif
        return v;
    }
    // The hashes of the first four and first three bytes of v, the first
    // byte lowest.
    static uint32_t hash4(uint32_t v) { return (v * 0x9E3779B1u) >> (32 - BUCKET_BITS); }
    static uint32_t hash3(uint32_t v) { return ((v << 8) * 0x9E3779B1u) >> (32 - NEAR3_BITS); }
    uint64_t* bucket(uint32_t v) const { return buckets_.get() + size_t(hash4(v)) * 2; }
    // Enters pos as the newest of bucket b, the oldest entry dropped. The
    // bucket is two words, each read and written whole, so that entering
    // the next position in the same bucket (as in a run of one byte) reads
    // what the stores left without waiting on them to reach the cache.
    static void enter(uint64_t* b, size_t pos) {
        const uint64_t newer = b[0];
        b[1] = b[1] << 16 | newer >> 48;
        b[0] = newer << 16 | uint16_t(pos);
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    unsigned window_ = 0;
    // Per four-byte hash WAYS entries in two words, the newest in the low
    // 16 bits of the first, the oldest in the high 16 bits of the second.
    std::unique_ptr<uint64_t[]> buckets_;
    std::unique_ptr<uint16_t[]> near3_;    // the latest position of each three-byte hash, its low 16 bits
    size_t work_ = 0;
};

}  // namespace mksfx

#endif
