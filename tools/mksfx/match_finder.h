// The match finder: hash chains over a method's whole window, shared by the
// lazy and the cost-model parses.
//
// Chains are kept on the first `key` bytes (three to five): head[h] is the
// latest position whose key hashes to h, and prev[p mod 65,536] how far
// back the position before p with the same hash lies, so a chain runs from
// the newest candidate to the oldest. Links of 16 bits keep the chain table
// at 128 KB, where the walk's scattered reads stay in cache. A key longer
// than three bytes keeps the many short coincidences of binaries out of the
// chains, which then hold candidates worth comparing: the fast parses use
// one, --best, which walks far enough to afford them, does not. Shorter
// matches than the key are found apart, in tables that hold only the latest
// position of each three- (and, for five-byte keys, four-) byte hash: a
// short match pays only when it is near, and the latest one is the nearest.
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
        CHAIN_SLOTS = 65536,
        GOOD_CHAIN = 4,  // candidates tried after a match of `good` bytes
    };

    // key: the number of bytes (3 to 8) that the chains are kept on.
    MatchFinder(const uint8_t* data, size_t size, unsigned window, unsigned key = 4)
        : data_(data), size_(size), window_(window), key_(key), head3_(key > 3 ? 1u << HASH_BITS : 0, 0),
          head4_(key > 4 ? 1u << HASH_BITS : 0, 0), head_(1u << HASH_BITS, 0), prev_(CHAIN_SLOTS, 0) {}

    // Starts the chains afresh at pos: positions before it are never
    // entered, and nothing entered before is kept.
    void start_at(size_t pos) {
        next_ = pos;
        // The tables of a new finder are clear already: on short inputs,
        // clearing their 768 KB again is a good part of the work.
        if (!entered_) return;
        entered_ = false;
        std::fill(head3_.begin(), head3_.end(), 0);
        std::fill(head4_.begin(), head4_.end(), 0);
        std::fill(head_.begin(), head_.end(), 0);
    }

    uint32_t chain_hash(size_t pos) const {
        return key_ == 3 ? hash3(data_ + pos) : key_ == 4 ? hash4(data_ + pos) : hash_key(data_ + pos, key_);
    }

    // Enters the positions before end. A position with fewer than three
    // bytes after it can start no match and is not entered; one with fewer
    // than the key's bytes (or 8, for keys above 4) only in the tables of
    // the latest position.
    void insert_to(size_t end) {
        end = std::min(end, size_);
        if (next_ < end) entered_ = true;
        size_t room = key_ <= 4 ? key_ : 8;
        for (; next_ < end && next_ + room <= size_; ++next_) {
            if (key_ > 3) head3_[hash3(data_ + next_)] = static_cast<uint32_t>(next_ + 1);
            if (key_ > 4) head4_[hash4(data_ + next_)] = static_cast<uint32_t>(next_ + 1);
            uint32_t h = chain_hash(next_);
            uint32_t older = head_[h];
            // The link is the distance to the older position less one, or
            // 65,535 (a distance of 65,536) when there is none: a link to
            // a position outside the chain only costs a compare, since
            // every candidate's bytes are compared anyway.
            prev_[next_ % CHAIN_SLOTS] =
                static_cast<uint16_t>(older != 0 && next_ - (older - 1) <= CHAIN_SLOTS ? next_ - older : CHAIN_SLOTS - 1);
            head_[h] = static_cast<uint32_t>(next_ + 1);
        }
        for (; next_ < end; ++next_) {
            if (key_ > 3 && next_ + 3 <= size_) head3_[hash3(data_ + next_)] = static_cast<uint32_t>(next_ + 1);
            if (key_ > 4 && next_ + 4 <= size_) head4_[hash4(data_ + next_)] = static_cast<uint32_t>(next_ + 1);
        }
    }

    // Looks for matches at pos (entered up to, not including, pos) over at
    // most `chain` candidates, nearest first, and tells on_longer(length,
    // distance) of each one longer than all nearer ones and than `best`:
    // lengths and distances both increase from call to call. Once a match
    // is `good` long only GOOD_CHAIN more candidates are tried: a farther
    // match that is longer still seldom pays for the walk. The walk ends at
    // a match of `nice` bytes. Returns the longest length, or `best` if
    // nothing beat it. Lengths below MIN_MATCH are never reported.
    template <class OnLonger>
    unsigned walk(size_t pos, unsigned chain, unsigned good, unsigned nice, unsigned best, OnLonger on_longer) const {
        if (size_ - pos < MIN_MATCH) return best;
        unsigned limit = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, size_ - pos));
        if (best < MIN_MATCH - 1) best = MIN_MATCH - 1;
        if (best >= limit) return best;
        if (nice > limit) nice = limit;
        const uint8_t* cur = data_ + pos;
        // The next position's table entries are fetched while this one is
        // searched: the tables are too large for the cache, and the walk of
        // most positions starts with these reads.
        if (pos + 8 < size_) {
            if (key_ > 3) __builtin_prefetch(&head3_[hash3(cur + 1)]);
            if (key_ > 4) __builtin_prefetch(&head4_[hash4(cur + 1)]);
            __builtin_prefetch(&head_[chain_hash(pos + 1)]);
        }

        // Found matches gather here, to be told nearest first with
        // increasing lengths: the latest positions of the short keys may
        // lie nearer than the chain's first find.
        struct Found {
            unsigned length, distance;
        } found[64];
        unsigned count = 0;
        auto latest = [&](uint32_t c) {
            if (c == 0 || pos - (c - 1) > window_) return;
            unsigned len = common_length(data_ + (c - 1), cur, limit);
            if (len > best) found[count++] = {len, static_cast<unsigned>(pos - (c - 1))};
        };
        if (key_ > 3) latest(head3_[hash3(cur)]);
        if (key_ > 4 && limit >= 4) latest(head4_[hash4(cur)]);
        unsigned longest = best;
        for (unsigned k = 0; k < count; ++k) longest = std::max(longest, found[k].length);

        // A walk needs a longest match short of the limit: the first test
        // of each candidate reads the byte just past it.
        if (longest < nice && limit >= key_ && pos + (key_ <= 4 ? key_ : 8) <= size_) {
            uint32_t cand = head_[chain_hash(pos)];
            while (cand != 0 && chain-- != 0 && count < 64) {
                size_t c = cand - 1;
                if (pos - c > window_) break;
                const uint8_t* m = data_ + c;
                // The byte that would make the match longer than the best
                // one rejects most candidates at once.
                if (m[longest] == cur[longest] && m[0] == cur[0] && m[1] == cur[1]) {
                    unsigned len = common_length(m, cur, limit);
                    if (len > longest) {
                        longest = len;
                        found[count++] = {len, static_cast<unsigned>(pos - c)};
                        if (len >= nice) break;
                        if (len >= good && chain > GOOD_CHAIN) chain = GOOD_CHAIN;
                    }
                }
                size_t back = size_t(prev_[c % CHAIN_SLOTS]) + 1;
                if (back > c) break;
                cand = static_cast<uint32_t>(c - back + 1);
            }
        }
        if (count == 0) return best;
        // By distance, by insertion: there are seldom more than a few, and
        // the chain's finds come nearest first already.
        for (unsigned k = 1; k < count; ++k) {
            Found f = found[k];
            unsigned j = k;
            for (; j > 0 && found[j - 1].distance > f.distance; --j) found[j] = found[j - 1];
            found[j] = f;
        }
        unsigned told = best;
        for (unsigned k = 0; k < count; ++k)
            if (found[k].length > told) {
                told = found[k].length;
                on_longer(found[k].length, found[k].distance);
            }
        return told;
    }

private:
    static uint32_t hash3(const uint8_t* p) {
        uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        return (v * 0x9E3779B1u) >> (32 - HASH_BITS);
    }

    static uint32_t hash4(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return (v * 0x9E3779B1u) >> (32 - HASH_BITS);
    }

    // The first `key` bytes (5 to 8) of p; needs 8 readable bytes.
    static uint32_t hash_key(const uint8_t* p, unsigned key) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        v <<= 64 - 8 * key;
        return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - HASH_BITS));
    }

    const uint8_t* data_;
    size_t size_;
    unsigned window_;
    unsigned key_;
    size_t next_ = 0;  // positions before this one are entered
    bool entered_ = false;  // whether any position was entered since the tables were cleared
    std::vector<uint32_t> head3_;  // latest position of each three-byte hash
    std::vector<uint32_t> head4_;  // latest of each four-byte hash, for keys above 4
    std::vector<uint32_t> head_;
    std::vector<uint16_t> prev_;
};

}  // namespace mksfx

#endif
