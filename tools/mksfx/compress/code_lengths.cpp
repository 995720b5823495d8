// Length-limited codes: Huffman's, worked out in place over the sorted
// weights (the merged weights overwrite the leaves they replace, then the
// parent links, then the depths), which is all that most codes need; when
// the longest code comes out above the limit, package-merge.
//
// Package-merge:
// Think of each used symbol as a coin of its frequency, available once at
// every depth from 1 to max_bits. At the deepest depth the coins are sorted;
// going up, each depth's list is its own coins merged with the packages
// (sums of adjacent pairs) of the list below. Taking the 2n - 2 cheapest
// items at depth 1 and unfolding packages back down, every time a symbol's
// coin is taken its code gets one bit longer. The items taken at each depth
// are a prefix of that depth's list, so the unfolding needs only to count,
// per depth, how many of the taken items are packages: twice that many items
// are taken at the next depth down.
#include "compress/code_lengths.h"

#include <algorithm>
#include <vector>

namespace mksfx {

namespace {

// Huffman code lengths of the m used symbols, whose weights w (of at least
// two) are sorted ascending: on return w[i] holds the length of the i-th.
// The first pass merges: each internal node takes the slot of the leaf
// position it is made at and holds its weight, then its parent's slot. The
// second turns parent slots into depths, the third depths of internal
// nodes into leaf lengths, longest first.
void huffman_in_place(uint64_t* w, size_t m) {
    size_t root = 0, leaf = 2;
    // The lighter of the next leaf and the oldest unmerged node (which
    // then links to its parent, next).
    auto lighter = [&](size_t next) -> uint64_t {
        if (leaf >= m || (root < next && w[root] < w[leaf])) {
            uint64_t weight = w[root];
            w[root++] = next;
            return weight;
        }
        return w[leaf++];
    };
    w[0] += w[1];
    for (size_t next = 1; next + 1 < m; ++next) {
        uint64_t a = lighter(next);
        w[next] = a + lighter(next);
    }
    w[m - 2] = 0;
    for (size_t next = m - 2; next-- > 0;) w[next] = w[w[next]] + 1;
    size_t avail = 1, used = 0, depth = 0, node = m - 2, next = m;
    bool nodes_left = true;
    while (avail > 0) {
        while (nodes_left && w[node] == depth) {
            ++used;
            if (node == 0) nodes_left = false;
            else --node;
        }
        while (avail > used) {
            w[--next] = depth;
            --avail;
        }
        avail = 2 * used;
        ++depth;
        used = 0;
    }
}

}  // namespace

void limited_code_lengths(const uint32_t* freq, size_t n, unsigned max_bits, uint8_t* lengths) {
    struct Item {
        uint64_t weight;
        int leaf;  // symbol, or -1 for a package
    };
    // The used symbols as keys of their weight above their symbol, so that
    // one sort of plain integers orders them by weight and ties by symbol:
    // the result does not depend on the sort's whims. The keys of a code's
    // alphabet fit on the stack; the weights overwrite them in place.
    enum : size_t { ON_STACK = 1024 };
    uint64_t stack_keys[ON_STACK];
    std::vector<uint64_t> heap_keys(n > ON_STACK ? n : 0);
    uint64_t* const keys = n > ON_STACK ? heap_keys.data() : stack_keys;
    size_t m = 0;
    for (size_t s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (freq[s] != 0) keys[m++] = uint64_t(freq[s]) << 32 | s;
    }
    if (m == 0) return;
    if (m == 1) {
        lengths[keys[0] & 0xFFFFFFFFu] = 1;
        return;
    }
    std::sort(keys, keys + m);
    uint32_t stack_leaves[ON_STACK];
    std::vector<uint32_t> heap_leaves(m > ON_STACK ? m : 0);
    uint32_t* const leaf_of = m > ON_STACK ? heap_leaves.data() : stack_leaves;
    for (size_t i = 0; i < m; ++i) leaf_of[i] = static_cast<uint32_t>(keys[i]);

    uint64_t* const w = keys;
    for (size_t i = 0; i < m; ++i) w[i] >>= 32;
    huffman_in_place(w, m);
    // Lengths come longest first, for the lightest symbols.
    if (w[0] <= max_bits) {
        for (size_t i = 0; i < m; ++i) lengths[leaf_of[i]] = static_cast<uint8_t>(w[i]);
        return;
    }

    std::vector<Item> leaves(m);
    for (size_t i = 0; i < m; ++i) leaves[i] = {freq[leaf_of[i]], static_cast<int>(leaf_of[i])};
    // lists[0] is depth max_bits, the deepest; lists[max_bits - 1] depth 1.
    std::vector<std::vector<Item>> lists(max_bits);
    lists[0] = leaves;
    for (unsigned d = 1; d < max_bits; ++d) {
        const std::vector<Item>& below = lists[d - 1];
        std::vector<Item>& list = lists[d];
        list.reserve(leaves.size() + below.size() / 2);
        size_t li = 0, pi = 0, packages = below.size() / 2;
        while (li < leaves.size() || pi < packages) {
            uint64_t pw = pi < packages ? below[2 * pi].weight + below[2 * pi + 1].weight : UINT64_MAX;
            // A leaf goes before a package of equal weight: shorter codes for
            // real symbols are never worse, and the choice stays stable.
            if (li < leaves.size() && leaves[li].weight <= pw) {
                list.push_back(leaves[li++]);
            } else {
                list.push_back({pw, -1});
                ++pi;
            }
        }
    }

    size_t take = 2 * leaves.size() - 2;
    for (unsigned d = max_bits; d-- > 0 && take > 0;) {
        const std::vector<Item>& list = lists[d];
        size_t packages = 0;
        for (size_t i = 0; i < take && i < list.size(); ++i) {
            if (list[i].leaf >= 0)
                ++lengths[list[i].leaf];
            else
                ++packages;
        }
        take = 2 * packages;
    }
}

void canonical_codes(const uint8_t* lengths, size_t n, uint16_t* codes) {
    unsigned count[17] = {0};
    for (size_t s = 0; s < n; ++s)
        if (lengths[s] <= 16) ++count[lengths[s]];
    count[0] = 0;
    unsigned next[17] = {0};
    unsigned code = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (size_t s = 0; s < n; ++s) codes[s] = lengths[s] ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
}

}  // namespace mksfx
