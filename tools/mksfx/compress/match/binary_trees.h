// The binary-tree match finder of --best: every position's matches at
// once, each longer than all nearer ones, with a bounded amount of work per
// position whatever the input.
//
// The positions of the window whose first three bytes hash alike form a
// binary search tree, ordered by the bytes that follow them (up to
// MAX_MATCH) and newest at the root, every node's children older than
// itself. A new position is entered at the root: the walk down compares it
// with the nodes on its way, splits the tree into the nodes below it and
// those above, which become its two subtrees, and meets on the way every
// position that is the nearest one sharing at least some length with it.
// So one walk both enters the position and finds, for each length, the
// nearest match that reaches it.
//
// Each comparison starts at the shorter of the lengths already shared with
// the nearest smaller and the nearest greater node, which the new position
// shares with every node between them: on long repeats the walk compares
// few bytes per node. Two bounds keep the work per position fixed:
//   - `depth` nodes at most; the subtrees below the last one are dropped,
//     which loses old positions from the tree rather than time;
//   - a match of `nice` bytes ends the walk, and the node it was found at
//     is replaced by the new position (they agree on all the bytes the tree
//     orders by), so that runs and periodic data cost one step per
//     position.
// Random text over a small alphabet, whose chains of equal hashes would
// make a hash-chain walk long, gives trees of small height here.
//
// Node slots are kept per position modulo 65,536. Children are older than
// their parent, so every node below one beyond the window is beyond it
// too: the walk stops at the first such node. A node exactly 65,536 back
// (method 6's farthest reach) shares its slot with the new position; it is
// compared, then the walk ends there, since every node below it is out of
// reach.
#ifndef MKSFX_COMPRESS_MATCH_BINARY_TREES_H
#define MKSFX_COMPRESS_MATCH_BINARY_TREES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/match/common.h"

namespace mksfx {

class BtMatchFinder {
public:
    enum : unsigned {
        HASH_BITS = 16,
        SLOTS = 65536,
    };

    BtMatchFinder(const uint8_t* data, size_t size, unsigned window)
        : data_(data), size_(size), window_(window), head_(1u << HASH_BITS, 0), child_(2 * SLOTS, 0) {}

    // Starts afresh at pos: nothing entered before is kept.
    void start_at(size_t pos) {
        next_ = pos;
        if (!entered_) return;
        entered_ = false;
        std::fill(head_.begin(), head_.end(), 0);
    }

    // The position that the next search or skip is at.
    size_t next() const { return next_; }

    // The tree nodes visited so far: a measure of the finder's work.
    size_t steps() const { return steps_; }

    // Enters the next position without looking for its matches.
    void skip(unsigned depth, unsigned nice) {
        advance(depth, nice, [](unsigned, unsigned) {}, [](unsigned, unsigned) {});
    }

    // Enters the next position and tells on_match(length, distance) of each
    // match there that is longer than every nearer one: lengths and
    // distances both increase from call to call. Returns the longest
    // length, or 0.
    template <class OnMatch>
    unsigned search(unsigned depth, unsigned nice, OnMatch on_match) {
        return advance(depth, nice, on_match, [](unsigned, unsigned) {});
    }

    // As search, and tells on_other(length, distance) of each other match
    // of MIN_MATCH bytes or more that the walk meets: one that a nearer
    // match already reaches as far.
    template <class OnMatch, class OnOther>
    unsigned search_all(unsigned depth, unsigned nice, OnMatch on_match, OnOther on_other) {
        return advance(depth, nice, on_match, on_other);
    }

private:
    template <class OnMatch, class OnOther>
    unsigned advance(unsigned depth, unsigned nice, OnMatch on_match, OnOther on_other) {
        const size_t pos = next_++;
        if (size_ - pos < MIN_MATCH) return 0;
        entered_ = true;
        const unsigned limit = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, size_ - pos));
        if (nice > limit) nice = limit;
        const uint8_t* cur = data_ + pos;

        uint32_t& root = head_[hash3(cur)];
        uint32_t cand = root;
        root = static_cast<uint32_t>(pos + 1);
        // Where the next node smaller (greater) than the new position goes.
        uint32_t* pending_lt = &child_[2 * (pos % SLOTS)];
        uint32_t* pending_gt = pending_lt + 1;
        // The lengths shared with the nearest smaller and greater nodes.
        unsigned lt_len = 0, gt_len = 0;
        unsigned best = MIN_MATCH - 1;
        for (; cand != 0 && depth != 0; --depth) {
            const size_t c = cand - 1;
            const size_t distance = pos - c;
            if (distance > window_) break;
            ++steps_;
            const uint8_t* m = data_ + c;
            // lt_len and gt_len stay below nice, and nice at most limit,
            // so the byte at len may be read at both ends.
            unsigned len = std::min(lt_len, gt_len);
            if (m[len] == cur[len]) len += 1 + common_length(m + len + 1, cur + len + 1, limit - len - 1);
            if (len > best) {
                best = len;
                on_match(len, static_cast<unsigned>(distance));
            } else if (len >= MIN_MATCH) {
                on_other(len, static_cast<unsigned>(distance));
            }
            uint32_t* kids = &child_[2 * (c % SLOTS)];
            if (distance == SLOTS) break;  // its slot is this position's
            if (len >= nice) {
                // The node is replaced: the new position takes its subtrees.
                *pending_lt = kids[0];
                *pending_gt = kids[1];
                return best;
            }
            if (m[len] < cur[len]) {
                *pending_lt = cand;
                pending_lt = kids + 1;
                cand = kids[1];
                lt_len = len;
            } else {
                *pending_gt = cand;
                pending_gt = kids;
                cand = kids[0];
                gt_len = len;
            }
        }
        *pending_lt = 0;
        *pending_gt = 0;
        return best >= MIN_MATCH ? best : 0;
    }

    static uint32_t hash3(const uint8_t* p) {
        uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        return (v * 0x9E3779B1u) >> (32 - HASH_BITS);
    }

    const uint8_t* data_;
    size_t size_;
    unsigned window_;
    size_t next_ = 0;
    size_t steps_ = 0;
    bool entered_ = false;
    std::vector<uint32_t> head_;   // tree root of each three-byte hash
    std::vector<uint32_t> child_;  // per slot: the smaller and the greater subtree
};

}  // namespace mksfx

#endif
