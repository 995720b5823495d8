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

// Sorts the m keys (frequency above symbol, the symbols rising) by their
// frequency, a byte at a time from the lowest: each pass is stable, so
// keys of one frequency stay in symbol order. Spare has room for m keys.
// A few hundred keys sort so in a fraction of a comparison sort's time.
void sort_keys(uint64_t* keys, uint64_t* spare, size_t m) {
    uint64_t top = 0;
    for (size_t i = 0; i < m; ++i) top |= keys[i] >> 32;
    uint64_t* from = keys;
    uint64_t* to = spare;
    for (unsigned shift = 32; shift < 64 && (top >> (shift - 32)) != 0; shift += 8) {
        uint32_t count[257] = {0};
        for (size_t i = 0; i < m; ++i) ++count[((from[i] >> shift) & 0xFF) + 1];
        for (unsigned b = 0; b < 256; ++b) count[b + 1] += count[b];
        for (size_t i = 0; i < m; ++i) to[count[(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + m, keys);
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
    {
        // Sorted by radix, a byte of the weights at a time.
        uint64_t stack_spare[ON_STACK];
        std::vector<uint64_t> heap_spare(m > ON_STACK ? m : 0);
        sort_keys(keys, m > ON_STACK ? heap_spare.data() : stack_spare, m);
    }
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

// Costed lengths: the used symbols in falling order of frequency take
// lengths that never fall (a shorter code for a rarer symbol could swap
// with a longer one of a more frequent symbol and save bits, the header's
// costs being the same for both), so a code is the number of symbols at
// each length. It is found by a shortest path over the code tree level by
// level: at level L, with i symbols placed and s free nodes, either the
// next symbol takes a free node (cost[L] plus its frequency times L) or
// all free nodes split into twice as many at level L + 1.
//
// With lengths to stay near, each symbol's length is kept within `below`
// shorter and `above` longer than the one it has there (taken in sorted
// order, so that they never fall either). Then at level L only the
// symbols whose range holds L can be next, and the free nodes that the
// symbols left can use at most are few where those symbols are deep: more
// free nodes than that are worth no more, and are not counted.
void costed_code_lengths(const uint32_t* freq, size_t n, unsigned max_bits, const uint32_t* cost, uint8_t* lengths,
                         const uint8_t* near, unsigned below, unsigned above) {
    std::vector<std::pair<uint32_t, uint32_t>> order;  // (frequency, symbol)
    for (size_t s = 0; s < n; ++s)
        if (freq[s] != 0) order.push_back({freq[s], static_cast<uint32_t>(s)});
    const size_t m = order.size();
    std::vector<uint8_t> center;  // lowest and highest length of each, in order
    for (size_t s = 0; s < n; ++s)
        if (freq[s] != 0) center.push_back(near ? near[s] : 1);
    for (size_t s = 0; s < n; ++s) lengths[s] = 0;
    if (m == 0) return;
    if (m == 1) {
        lengths[order[0].second] = 1;
        return;
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::sort(center.begin(), center.end());
    std::vector<uint8_t> lo_len(m), hi_len(m);
    for (size_t i = 0; i < m; ++i) {
        lo_len[i] = static_cast<uint8_t>(near ? std::max<int>(1, int(center[i]) - int(below)) : 1);
        hi_len[i] = static_cast<uint8_t>(near ? std::min<int>(int(max_bits), int(center[i]) + int(above)) : max_bits);
    }
    // best[i][s] of a level: the cheapest way to place symbols i.. from it
    // with s free nodes there, s from 1 to the row's cap; take[...] whether
    // the next symbol takes a node. Rows are stored at fixed offsets, row i
    // holding up to m - i entries.
    // Sizes in bits of a block's code, far below INF; INF plus one stays
    // in range.
    const uint32_t INF = UINT32_MAX / 4;
    std::vector<size_t> row(m + 1);
    for (size_t i = 0, at = 0; i <= m; ++i) row[i] = at, at += m - i;
    const size_t cells = row[m];
    // The tables are kept from one call to the next, on each thread: every
    // entry read is written first at its level, so none is cleared.
    thread_local std::vector<uint32_t> next_rows, here_rows;
    thread_local std::vector<uint8_t> take;
    if (next_rows.size() < cells) next_rows.resize(cells), here_rows.resize(cells);
    if (take.size() < size_t(max_bits + 1) * cells) take.resize(size_t(max_bits + 1) * cells);
    uint32_t* next = next_rows.data();
    uint32_t* here = here_rows.data();
    // Per level: the rows that can be, [first, last], and each row's cap.
    std::vector<size_t> first(max_bits + 2, 0), last(max_bits + 2, 0);
    std::vector<size_t> cap(size_t(max_bits + 2) * (m + 1), 0);
    for (unsigned level = 1; level <= max_bits; ++level) {
        // Row i can be if symbols before i can be placed by this level and
        // those from i on at it or deeper.
        size_t f = 0, l = 0;
        while (f < m && hi_len[f] < level) ++f;
        while (l < m && lo_len[l] <= level) ++l;
        first[level] = f, last[level] = std::min(l, m - 1);
        // What symbols i.. can use of this level's nodes at most, in units
        // of 2^-max_bits... of level max_bits nodes.
        size_t* c = &cap[size_t(level) * (m + 1)];
        uint64_t need = 0;
        for (size_t i = m; i-- > 0;) {
            need += uint64_t(1) << (max_bits - std::max<unsigned>(level, lo_len[i]));
            const uint64_t unit = uint64_t(1) << (max_bits - level);
            uint64_t k = (need + unit - 1) / unit;
            c[i] = static_cast<size_t>(std::min<uint64_t>({k, m - i, level < 40 ? uint64_t(1) << level : UINT64_MAX}));
        }
    }
    for (unsigned level = max_bits; level >= 1; --level) {
        const uint32_t c = cost[level];
        uint8_t* t = &take[size_t(level) * cells];
        const size_t* cap_here = &cap[size_t(level) * (m + 1)];
        const size_t* cap_next = &cap[size_t(level + 1) * (m + 1)];
        if (first[level] <= last[level] && first[level] < m) {
            for (size_t i = last[level] + 1; i-- > first[level];) {
                const uint32_t place = c + order[i].first * level;
                const bool can_place = level >= lo_len[i] && level <= hi_len[i];
                const bool can_descend = level < max_bits && i >= first[level + 1] && i <= last[level + 1];
                const bool last_one = i + 1 == m;
                const size_t k = cap_here[i];
                uint32_t* h = &here[row[i]];
                uint8_t* ti = &t[row[i]];
                // Descending first: s nodes become 2s at the next level,
                // worth no more than its cap.
                if (can_descend) {
                    const uint32_t* n2 = &next[row[i]];
                    const size_t cn = cap_next[i], split = std::min(k, cn / 2);
                    for (size_t s = 1; s <= split; ++s) h[s - 1] = n2[2 * s - 1];
                    for (size_t s = split + 1; s <= k; ++s) h[s - 1] = n2[cn - 1];
                } else {
                    std::fill(h, h + k, INF);
                }
                std::fill(ti, ti + k, 0);
                if (!can_place) continue;
                if (last_one) {
                    for (size_t s = 1; s <= k; ++s) {
                        const bool p = place <= h[s - 1];
                        h[s - 1] = p ? place : h[s - 1];
                        ti[s - 1] = p;
                    }
                    continue;
                }
                if (i + 1 > last[level]) continue;
                // Placing: the next row's s - 1 nodes, no more than its cap.
                const uint32_t* h1 = &here[row[i + 1]];
                const size_t c1 = cap_here[i + 1], split = std::min(k, c1 + 1);
                for (size_t s = 2; s <= split; ++s) {
                    const uint32_t v = place + h1[s - 2];
                    const bool p = v <= h[s - 1];
                    h[s - 1] = p ? v : h[s - 1];
                    ti[s - 1] = p;
                }
                const uint32_t tail = place + h1[c1 - 1];
                for (size_t s = split + 1; s <= k; ++s) {
                    const bool p = tail <= h[s - 1];
                    h[s - 1] = p ? tail : h[s - 1];
                    ti[s - 1] = p;
                }
            }
        }
        std::swap(here, next);
    }
    // next now holds level 1; the root's two nodes.
    size_t i = 0, s = std::min<size_t>(2, cap[1 * (m + 1)]);
    for (unsigned level = 1; i < m && level <= max_bits;) {
        if (take[size_t(level) * cells + row[i] + s - 1]) {
            lengths[order[i].second] = static_cast<uint8_t>(level);
            ++i;
            if (i < m) s = std::min(s - 1, cap[size_t(level) * (m + 1) + i]);
        } else {
            s = std::min(2 * s, cap[size_t(level + 1) * (m + 1) + i]);
            ++level;
        }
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
