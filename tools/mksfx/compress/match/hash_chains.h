// The match finder of --fast: short hash chains in small tables.
//
// Chains are kept on the first four bytes: head[h] is the latest position
// whose four bytes hash to h, and link[p mod 65,536] how far back the
// position before p with the same hash lies, so that a chain runs from the
// newest candidate to the oldest. Both hold 16 bits: a distance within
// method 6's window, and a head the low bits of its position, so that 2^15
// heads and 65,536 links take 192 KB. Whatever a head or a link leads to is
// a position of the input, whose bytes are compared, and the walk stops at
// the window's edge: a chain that leads off its hash costs a compare, never
// a wrong match.
//
// Four bytes rather than three keep the many short coincidences of binaries
// out of the chains. Three-byte matches come from a table of the latest
// position of each three-byte hash (32 KB more): a short match pays only
// when it is near, and the latest one is the nearest.
#ifndef MKSFX_COMPRESS_MATCH_HASH_CHAINS_H
#define MKSFX_COMPRESS_MATCH_HASH_CHAINS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "compress/match/common.h"
#include "core/format_constants.h"

namespace mksfx {

class HashChains {
public:
    enum : unsigned {
        KEY = 4,  // the bytes the chains are kept on
        HASH_BITS = 15,
        NEAR3_BITS = 14,
        LINKS = 65536,
    };
    static_assert(LINKS >= 65536, "the links cover method 6's window");

    HashChains()
        : head_(new uint16_t[size_t(1) << HASH_BITS]), link_(new uint16_t[LINKS]),
          near3_(new uint16_t[size_t(1) << NEAR3_BITS]) {}

    // Makes the finder a fresh one over the size bytes of data, for matches
    // at most `window` back: nothing entered. Positions are then entered
    // in order, each once, from any first one. The tables are kept from
    // one use to the next, so that their pages are not faulted in again.
    void reset(const uint8_t* data, size_t size, unsigned window) {
        data_ = data, size_ = size, window_ = window;
        std::fill_n(head_.get(), size_t(1) << HASH_BITS, uint16_t(0));
        std::fill_n(near3_.get(), size_t(1) << NEAR3_BITS, uint16_t(0));
        // The links too: a head of the fresh tables leads to a position not
        // entered, whose link must not depend on the finder's earlier use.
        std::fill_n(link_.get(), size_t(LINKS), uint16_t(0));
    }

    // Enters pos (KEY bytes readable there) without looking for its
    // matches.
    void skip(size_t pos) {
        const uint32_t v = load32(pos);
        near3_[hash3(v)] = static_cast<uint16_t>(pos);
        enter(pos, hash4(v));
    }

    // Fetches the table entries of pos (KEY bytes readable there) ahead of
    // its search, which begins with these reads, then reads at what they
    // hold.
    void prefetch(size_t pos) const {
        const uint32_t v = load32(pos);
        __builtin_prefetch(&head_[hash4(v)]);
        __builtin_prefetch(&near3_[hash3(v)]);
    }

    // Fetches the first candidate of pos's chain (KEY bytes readable at
    // pos), and its link: the walk's first reads after the head's.
    void prefetch_candidate(size_t pos) const {
        const size_t back = size_t(uint16_t(pos - head_[hash4(load32(pos))] - 1)) + 1;
        const size_t at = back <= pos ? pos - back : pos;
        __builtin_prefetch(data_ + at);
        __builtin_prefetch(&link_[at % LINKS]);
    }

    // Enters the positions [from, to) that have KEY bytes after them.
    void skip_range(size_t from, size_t to) {
        to = std::min(to, size_ >= KEY ? size_ - KEY + 1 : 0);
        for (size_t p = from; p < to; ++p) skip(p);
    }

    // The longest match at pos (KEY bytes readable there) longer than
    // `best` and at most `limit` long (limit bytes readable at pos), nearest
    // first among equals: the latest position of its three-byte hash, then
    // at most `depth` candidates of its chain. A three-byte match counts
    // only up to `far3` back. The walk ends at a match of `nice` bytes.
    // {0, 0} when none is longer than best. Enters pos.
    //
    // The latest three-byte position comes first: every position on the
    // chain shares those three bytes too, so it is no nearer.
    __attribute__((always_inline)) Found find(size_t pos, unsigned depth, unsigned best, unsigned nice, unsigned far3,
                                              unsigned limit) {
        Walk w = start(pos, depth, best, nice, far3, limit);
        while (w.on) step(&w);
        work_ += 1 + depth - w.depth;
        return w.found;
    }

    // The searches since the finder was made, and the chain candidates
    // they tried (less one for a search that ended at the window's edge or
    // at a match of `nice` bytes): a measure of their work, which `depth`
    // bounds per search whatever the input.
    size_t work() const { return work_; }

private:
    // A search under way: where it is on its chain and what it found.
    struct Walk {
        size_t pos, c, reach;
        uint32_t v;
        unsigned depth, best, nice, limit;
        Found found;
        bool on;  // more candidates to try, c the next
    };

    // Enters pos and starts its search: the latest three-byte position
    // tried, the walk set at the newest older position of the chain.
    __attribute__((always_inline)) Walk start(size_t pos, unsigned depth, unsigned best, unsigned nice, unsigned far3,
                                              unsigned limit) {
        uint16_t* const near3 = near3_.get();
        const uint8_t* const cur = data_ + pos;
        const uint32_t v = load32(pos);
        const uint32_t h3 = hash3(v);
        Walk w{pos, 0, std::min<size_t>(pos, window_), v, depth, best, std::min(nice, limit), limit, {0, 0}, false};
        // The latest three-byte position, kept as its low 16 bits: 0 back
        // stands for 65,536. Whatever it is, its bytes are compared.
        const size_t back3 = size_t(uint16_t(pos - near3[h3] - 1)) + 1;
        near3[h3] = static_cast<uint16_t>(pos);
        const size_t back = enter(pos, hash4(v));
        if (best >= limit) return w;
        if (limit >= 8) {
            // Whether the latest three-byte position matches is as good as
            // random: its first eight bytes are weighed without a branch (a
            // position out of reach reads pos's own bytes and counts as no
            // match), and only a match of all eight compared on.
            const bool ok = back3 <= w.reach;
            const uint64_t x = load64(ok ? cur - back3 : cur) ^ load64(cur);
            unsigned len = x != 0 ? static_cast<unsigned>(__builtin_ctzll(x)) / 8 : 8;
            len = ok ? len : 0;
            if (len == 8) len = 8 + common_length(cur - back3 + 8, cur + 8, limit - 8);
            const bool take = len > best && (len > 3 || back3 <= far3);
            w.best = take ? len : best;
            w.found.length = take ? len : 0;
            w.found.distance = take ? static_cast<unsigned>(back3) : 0;
            if (w.best >= w.nice) return w;
        } else if (back3 <= w.reach) {
            // The careful tail.
            const unsigned len = common_length(cur - back3, cur, limit);
            if (len > best && (len > 3 || back3 <= far3)) {
                w.best = len;
                w.found = {len, static_cast<unsigned>(back3)};
                if (len >= w.nice) return w;
            }
        }
        w.c = pos - back;
        w.on = back <= w.reach && depth != 0;
        return w;
    }

    // Tries the walk's next candidate and moves on along the chain.
    __attribute__((always_inline)) void step(Walk* w) const {
        const size_t c = w->c;
        if (w->pos - c > w->reach) {
            w->on = false;
            return;
        }
        const uint8_t* const m = data_ + c;
        const uint8_t* const cur = data_ + w->pos;
        // The byte that would make the match longer than the best one
        // rejects most candidates at once.
        if (((m[w->best] ^ cur[w->best]) | (load32(c) ^ w->v)) == 0) {
            const unsigned len = 4 + common_length(m + 4, cur + 4, w->limit - 4);
            if (len > w->best) {
                w->best = len;
                w->found = {len, static_cast<unsigned>(w->pos - c)};
                if (len >= w->nice) {
                    w->on = false;
                    return;
                }
            }
        }
        const size_t back = size_t(link_[c % LINKS]) + 1;
        w->on = back <= c && --w->depth != 0;
        w->c = c - back;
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
    static uint32_t hash4(uint32_t v) { return (v * 0x9E3779B1u) >> (32 - HASH_BITS); }
    static uint32_t hash3(uint32_t v) { return ((v << 8) * 0x9E3779B1u) >> (32 - NEAR3_BITS); }

    // Enters pos, whose four bytes hash to h, as the newest of its chain.
    // Returns how far back the chain's newest position before it lies:
    // heads are kept as their low 16 bits, 0 back standing for 65,536, and
    // a chain that has none leads somewhere that the walk's bytes or its
    // window reject.
    size_t enter(size_t pos, uint32_t h) {
        uint16_t* const head = head_.get();
        const size_t back = size_t(uint16_t(pos - head[h] - 1)) + 1;
        link_[pos % LINKS] = static_cast<uint16_t>(back - 1);
        head[h] = static_cast<uint16_t>(pos);
        return back;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    unsigned window_ = 0;
    std::unique_ptr<uint16_t[]> head_;   // the latest position of each four-byte hash, its low 16 bits
    std::unique_ptr<uint16_t[]> link_;
    std::unique_ptr<uint16_t[]> near3_;  // the latest position of each three-byte hash, its low 16 bits
    size_t work_ = 0;
};

}  // namespace mksfx

#endif
