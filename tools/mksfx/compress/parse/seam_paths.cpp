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

#include "compress/parse/path_step.h"

namespace mksfx {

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
            float own = best_step(bytes, first, c, blocks[j].prices, cost, cost[k + 1], k, room, &s, &weighed_);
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
