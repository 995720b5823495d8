// The match finder of the default parse: hashed rows of recent positions,
// which find what a short hash chain would in a fraction of its time.
//
// A chain is a linked list: each candidate's address comes from the load
// before, so a walk of eight costs eight memory latencies in a row. Here
// each hash of the key (the first KEY bytes) owns a row of the ROW latest
// positions that hashed to it, written round-robin, with a tag of eight
// more hash bits beside each one. A search reads the row's tags at once,
// keeps the slots whose tag matches (a collision of the row hash seldom
// has the tag too), and compares their bytes nearest first: loads that do
// not wait for one another.
//
// Matches shorter than the key come from tables that hold only the latest
// position of each three- and four-byte hash: a short match pays only when
// it is near, and the latest one is the nearest. Every position in the row
// that matches at all shares their bytes too, so it is no nearer than
// theirs, and what is found comes in order of distance as it is.
#ifndef MKSFX_COMPRESS_MATCH_ROWS_H
#define MKSFX_COMPRESS_MATCH_ROWS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compress/match/common.h"

namespace mksfx {

class RowMatchFinder {
public:
    // 4,096 rows of 32 hold twice the positions of the 64 KB window, in
    // 640 KB; the short tables take 256 KB each. Rows of 32 rather than 16
    // let a search go farther back where the key is common, which pays
    // more than twice the rows would. A key of six bytes keeps the rows
    // for candidates that match at least that far: on five, the rows of
    // binaries fill with short coincidences.
    enum : unsigned {
        ROW = 32,  // positions per row
        ROW_BITS = 12,
        SHORT_BITS = 16,  // of the tables of the latest three- and four-byte hashes
        KEY = 6,
        // A search finds at most this many matches: one from each short
        // table, and the row's.
        MOST_FOUND = ROW + 2,
    };

    RowMatchFinder(const uint8_t* data, size_t size, unsigned window)
        : data_(data), size_(size), window_(window), positions_(ROW << ROW_BITS, 0), tags_(ROW << ROW_BITS, 0),
          heads_(1u << ROW_BITS, 0), latest3_(1u << SHORT_BITS, 0), latest4_(1u << SHORT_BITS, 0) {}

    // Starts afresh at pos: positions before it are never entered, and
    // nothing entered before is kept.
    void start_at(size_t pos) {
        next_ = pos;
        ahead_pos_ = SIZE_MAX;
        if (!entered_) return;
        entered_ = false;
        std::fill(positions_.begin(), positions_.end(), 0);
        std::fill(latest3_.begin(), latest3_.end(), 0);
        std::fill(latest4_.begin(), latest4_.end(), 0);
    }

    size_t next() const { return next_; }

    // Enters the next position without looking for its matches.
    void skip() {
        const size_t pos = next_++;
        if (size_ - pos >= 8) {
            // The next position is most often skipped too: nothing to fetch
            // ahead for it.
            enter(pos, ahead_pos_ == pos ? ahead_ : keys(load64(data_ + pos)), 8);
        } else if (size_ - pos >= MIN_MATCH) {
            enter(pos, keys(load_tail(pos)), static_cast<unsigned>(size_ - pos));
        }
    }

    void skip_to(size_t end) {
        while (next_ < end) skip();
    }

    // Looks for matches at the next position among at most `tries`
    // positions of its row whose tag matches, nearest first, and writes
    // each one longer than all nearer ones to out (room for MOST_FOUND):
    // lengths and distances both increase. Once a match is `good` long, at
    // most ROW / 4 more are tried; a match of `nice` bytes ends the search.
    // Then enters the position. Returns the number written.
    unsigned search(unsigned tries, unsigned good, unsigned nice, Candidate* out) {
        const size_t pos = next_++;
        const size_t left = size_ - pos;
        if (left < 8) return search_tail(pos, out);
        const uint64_t v = load64(data_ + pos);
        const Keys k = keys_at(pos);
        const unsigned limit = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, left));
        if (nice > limit) nice = limit;
        const uint8_t* cur = data_ + pos;
        unsigned longest = MIN_MATCH - 1, found = 0;
        // The length of the match at c (plus one), at least 8 bytes known
        // to be readable at both ends.
        auto length_at = [&](const uint8_t* m) -> unsigned {
            uint64_t x = load64(m) ^ v;
            if (x != 0) return static_cast<unsigned>(__builtin_ctzll(x)) / 8;
            return 8 + common_length(m + 8, cur + 8, limit - 8);
        };
        // The latest three- and four-byte positions, without a branch on
        // what they hold (an empty or far entry reads the position's own
        // bytes and counts as no match): which of them match is as good
        // as random, and mispredicted branches would cost more than the
        // reads.
        const size_t reach = std::min<size_t>(window_, pos);
        auto probe = [&](uint32_t c, unsigned* len) -> uint16_t {
            size_t dist = pos + 1 - c;  // pos + 1 for an empty entry
            bool ok = dist <= reach;
            uint64_t x = load64(data_ + (ok ? pos - dist : pos)) ^ v;
            unsigned l = x != 0 ? static_cast<unsigned>(__builtin_ctzll(x)) / 8 : 8;
            *len = ok ? l : 0;
            return static_cast<uint16_t>(dist - 1);
        };
        unsigned len3, len4;
        const uint16_t p3 = probe(latest3_[k.h3], &len3), p4 = probe(latest4_[k.h4], &len4);
        if (len3 == 8) len3 = std::min(8 + common_length(cur - p3 - 1 + 8, cur + 8, limit - 8), limit);
        if (len4 == 8) len4 = std::min(8 + common_length(cur - p4 - 1 + 8, cur + 8, limit - 8), limit);
        out[0] = {static_cast<uint16_t>(len3), p3};
        found = len3 >= MIN_MATCH;
        longest = found ? len3 : MIN_MATCH - 1;
        out[found] = {static_cast<uint16_t>(len4), p4};
        const bool longer4 = len4 > longest;
        found += longer4;
        longest = longer4 ? len4 : longest;

        const size_t base = size_t(k.row) * ROW;
        const unsigned head = heads_[k.row];
        if (longest < nice && tries != 0) {
            // Bit j of the mask stands for the j-th newest slot.
            uint32_t mask = by_age(tag_mask(&tags_[base], k.tag), head);
            while (mask != 0) {
                unsigned j = static_cast<unsigned>(__builtin_ctz(mask));
                mask &= mask - 1;
                uint32_t c = positions_[base + ((head + 1 + j) & (ROW - 1))];
                if (c == 0 || pos - (c - 1) > window_) break;  // the older ones are farther still
                const uint8_t* m = data_ + (c - 1);
                if (m[longest] == cur[longest]) {
                    unsigned len = std::min(length_at(m), limit);
                    if (len > longest) {
                        longest = len;
                        out[found++] = {static_cast<uint16_t>(len), static_cast<uint16_t>(pos - c)};
                        if (len >= nice) break;
                        if (len >= good) tries = std::min(tries, ROW / 4);
                    }
                }
                if (--tries == 0) break;
            }
        }
        put_in_row(pos, k, base, head);
        latest3_[k.h3] = static_cast<uint32_t>(pos + 1);
        latest4_[k.h4] = static_cast<uint32_t>(pos + 1);
        return found;
    }

private:
    struct Keys {
        uint32_t h3, h4, row;
        uint8_t tag;
    };

    // The keys of pos (8 bytes readable there), worked out the call
    // before, when the tables' entries for them were fetched: the tables
    // are too large for the nearest cache, and each search begins with
    // these reads.
    Keys keys_at(size_t pos) {
        Keys k = ahead_pos_ == pos ? ahead_ : keys(load64(data_ + pos));
        if (size_ - pos >= 9) {
            ahead_ = keys(load64(data_ + pos + 1));
            ahead_pos_ = pos + 1;
            __builtin_prefetch(&latest3_[ahead_.h3]);
            __builtin_prefetch(&latest4_[ahead_.h4]);
            __builtin_prefetch(&positions_[size_t(ahead_.row) * ROW]);
            __builtin_prefetch(&positions_[size_t(ahead_.row) * ROW + ROW / 2]);
            __builtin_prefetch(&tags_[size_t(ahead_.row) * ROW]);
        }
        return k;
    }


    // The bytes from pos to the end (fewer than 8), the first lowest.
    uint64_t load_tail(size_t pos) const {
        uint64_t v = 0;
        for (size_t i = pos; i < size_; ++i) v |= uint64_t(data_[i]) << (8 * (i - pos));
        return v;
    }

    // The hashes of the first bytes of v, first byte lowest.
    static Keys keys(uint64_t v) {
        const uint64_t prime = 0x9E3779B97F4A7C15ull;
        Keys k;
        k.h3 = static_cast<uint32_t>(((v << 40) * prime) >> (64 - SHORT_BITS));
        k.h4 = static_cast<uint32_t>(((v << 32) * prime) >> (64 - SHORT_BITS));
        uint64_t h = (v << (64 - 8 * KEY)) * prime;
        k.row = static_cast<uint32_t>(h >> (64 - ROW_BITS));
        k.tag = static_cast<uint8_t>(h >> (56 - ROW_BITS));
        return k;
    }

    // Bit s set where slot s of the row holds the tag.
    static uint32_t tag_mask(const uint8_t* tags, uint8_t tag) {
        static_assert(ROW == 32, "the mask is one 32-bit word");
#if defined(__SSE2__)
        __m128i low, high;
        std::memcpy(&low, tags, 16);
        std::memcpy(&high, tags + 16, 16);
        const __m128i t = _mm_set1_epi8(static_cast<char>(tag));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, t))) |
               static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, t))) << 16;
#else
        uint32_t mask = 0;
        for (unsigned s = 0; s < ROW; ++s) mask |= uint32_t(tags[s] == tag) << s;
        return mask;
#endif
    }

    // The slot mask re-ordered by age: the rows are written downwards, so
    // the j-th newest slot is head + 1 + j, and it goes to bit j.
    static uint32_t by_age(uint32_t mask, unsigned head) {
        unsigned r = (head + 1) & (ROW - 1);
        return r == 0 ? mask : (mask >> r) | (mask << (ROW - r));
    }

    void put_in_row(size_t pos, const Keys& k, size_t base, unsigned head) {
        entered_ = true;
        positions_[base + head] = static_cast<uint32_t>(pos + 1);
        tags_[base + head] = k.tag;
        heads_[k.row] = static_cast<uint8_t>((head - 1) & (ROW - 1));
    }

    // Enters pos, with `room` bytes (3 to 8) from it on: in the tables of
    // the keys it holds in full.
    void enter(size_t pos, const Keys& k, unsigned room) {
        entered_ = true;
        latest3_[k.h3] = static_cast<uint32_t>(pos + 1);
        if (room >= 4) latest4_[k.h4] = static_cast<uint32_t>(pos + 1);
        if (room >= KEY) put_in_row(pos, k, size_t(k.row) * ROW, heads_[k.row]);
    }

    // The last few positions, byte by byte: the short tables only.
    unsigned search_tail(size_t pos, Candidate* out) {
        const unsigned left = static_cast<unsigned>(size_ - pos);
        if (left < MIN_MATCH) return 0;
        const Keys k = keys(load_tail(pos));
        unsigned longest = MIN_MATCH - 1, found = 0;
        for (uint32_t c : {latest3_[k.h3], left >= 4 ? latest4_[k.h4] : 0u}) {
            if (c == 0 || pos - (c - 1) > window_) continue;
            unsigned len = common_length(data_ + (c - 1), data_ + pos, left);
            if (len > longest) {
                longest = len;
                out[found++] = {static_cast<uint16_t>(len), static_cast<uint16_t>(pos - c)};
            }
        }
        enter(pos, k, left);
        return found;
    }

    const uint8_t* data_;
    size_t size_;
    unsigned window_;
    size_t next_ = 0;
    bool entered_ = false;
    size_t ahead_pos_ = SIZE_MAX;
    Keys ahead_{};
    std::vector<uint32_t> positions_;  // per row, ROW slots of positions plus one (0: empty)
    std::vector<uint8_t> tags_;        // the tag of each slot
    std::vector<uint8_t> heads_;       // per row, the slot written next (its oldest), counting down
    std::vector<uint32_t> latest3_, latest4_;
};

}  // namespace mksfx

#endif
