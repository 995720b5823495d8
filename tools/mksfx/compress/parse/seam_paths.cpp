// Seam paths: a backward shortest path per block, the last block first.
// Block j's costs are those from each byte of its range, [its window's
// first byte, the next window's last byte], to the end of the stretch; in
// the next block's window each cost is the cheaper of going on in block j
// and starting block j + 1 there, whose costs are known by then. The range
// stops at the next window's last byte: a step of block j that would land
// past it is not weighed. Ranges of blocks two apart do not overlap, so
// two cost arrays, by the block's parity, hold them all.
#include "compress/parse/seam_paths.h"

#include <algorithm>
#include <cstring>

namespace mksfx {

namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
template <class V, class T>
V load4(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
int32_t packed(uint16_t litlen, uint16_t position) { return static_cast<int32_t>(uint32_t(position) << 16 | litlen); }
Symbol unpacked(int32_t v) {
    return {static_cast<uint16_t>(uint32_t(v) & 0xFFFF), static_cast<uint16_t>(uint32_t(v) >> 16)};
}

// The cheapest step from byte k (a literal, or a candidate at one of its
// lengths up to room) plus the cost from where it lands, cost[] holding
// the costs from each byte; four lengths at a time, as the single-block
// path weighs them.
float best_step(const uint8_t* bytes, const uint32_t* first, const Candidates& c, const Prices& prices,
                const float* cost, size_t k, unsigned room, Symbol* out, size_t* weighed) {
    float best = prices.literal[bytes[k]] + cost[k + 1];
    Symbol step = literal(bytes[k]);
    if (first[k] < first[k + 1] && room >= MIN_MATCH) {
        const float* after = cost + k;
        F4 lane_best = {1e30f, 1e30f, 1e30f, 1e30f};
        I4 lane_step = {0, 0, 0, 0};
        unsigned len = MIN_MATCH;
        for (uint32_t i = first[k]; i < first[k + 1] && len <= room; ++i) {
            const Candidate& cand = c.list[i];
            const float base = prices.position[position_symbol(cand.position)];
            const unsigned top = std::min<unsigned>(cand.length, room);
            *weighed += top + 1 - len;
            I4 sym = I4{0, 1, 2, 3} + packed(length_symbol(static_cast<uint16_t>(len)), cand.position);
            F4 vbase = F4{0, 0, 0, 0} + base;
            for (; len <= top; len += 4) {
                F4 t = vbase + load4<F4>(prices.length + len) + load4<F4>(after + len);
                I4 lanes = I4{0, 1, 2, 3} + static_cast<int32_t>(len);
                I4 better = (t < lane_best) & (lanes <= static_cast<int32_t>(top));
                lane_best = better ? t : lane_best;
                lane_step = better ? sym : lane_step;
                sym += 4;
            }
            len = top + 1;
        }
        for (int l = 0; l < 4; ++l)
            if (lane_best[l] < best) {
                best = lane_best[l];
                step = unpacked(lane_step[l]);
            }
    }
    *out = step;
    return best;
}

}  // namespace

std::vector<Symbol> SeamPaths::shortest(const uint8_t* data, const Candidates& c, size_t from, size_t to,
                                        const std::vector<SeamBlock>& blocks, std::vector<size_t>* counts) {
    const size_t n = to - from;
    const size_t nb = blocks.size();
    counts->assign(nb, 0);
    if (n == 0 || nb == 0) return {};
    // Past n, room for the masked lanes of the last vector to read.
    for (int p = 0; p < 2; ++p) {
        cost_[p].assign(n + 1 + 4, 1e30f);
        step_[p].resize(n + 1);
    }
    on_.assign(n + 1, 0);
    const uint8_t* bytes = data + c.begin + from;
    const uint32_t* first = c.first.data() + from;
    auto window_first = [&](size_t j) { return j == 0 ? 0 : blocks[j].start - blocks[j].reach; };
    auto range_end = [&](size_t j) { return j + 1 == nb ? n : blocks[j + 1].start + blocks[j + 1].reach; };
    for (size_t j = nb; j-- > 0;) {
        float* cost = cost_[j & 1].data();
        Symbol* step = step_[j & 1].data();
        const float* next = cost_[(j + 1) & 1].data();
        const size_t lo = window_first(j), hi = range_end(j);
        // In the next block's window: from here on in the next block.
        const size_t switch_from = j + 1 == nb ? hi + 1 : window_first(j + 1);
        if (j + 1 == nb) {
            cost[hi] = 0;
        } else {
            cost[hi] = next[hi];
            on_[hi] = 1;
        }
        for (size_t k = hi; k-- > lo;) {
            unsigned room = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, hi - k));
            Symbol s;
            float own = best_step(bytes, first, c, blocks[j].prices, cost, k, room, &s, &weighed_);
            step[k] = s;
            if (k >= switch_from && next[k] <= own) {
                cost[k] = next[k];
                on_[k] = 1;
            } else {
                cost[k] = own;
                if (k >= switch_from) on_[k] = 0;
            }
        }
        weighed_ += hi - lo;
    }
    std::vector<Symbol> out;
    out.reserve(n / 2);
    size_t j = 0;
    for (size_t k = 0; k < n;) {
        if (j + 1 < nb && k >= window_first(j + 1) && on_[k]) ++j;
        const Symbol s = step_[j & 1][k];
        out.push_back(s);
        ++(*counts)[j];
        k += s.length();
    }
    return out;
}

}  // namespace mksfx
