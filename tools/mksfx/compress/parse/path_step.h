// One step of a backward shortest path over candidate matches, shared by
// the single-block paths (path_finder) and the paths over seams
// (seam_paths): the cheapest way on from byte k, a literal or a candidate
// at one of its lengths, plus the cost from where it lands.
//
// A step's lengths are weighed four at a time, in vectors of the
// compiler's own (the instructions of any target), each lane's best kept
// with the symbol that reaches it, and the lanes compared once per
// position: a match of 100 bytes is 98 lengths to weigh, and scalar code
// would weigh them one by one.
#ifndef MKSFX_COMPRESS_PARSE_PATH_STEP_H
#define MKSFX_COMPRESS_PARSE_PATH_STEP_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compress/match/common.h"
#include "compress/parse/path_finder.h"
#include "compress/symbol.h"

namespace mksfx {
namespace path_step {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

template <class V, class T>
inline V load4(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A symbol in a lane: its literal/length symbol low, its position high.
inline int32_t packed(uint16_t litlen, uint16_t position) {
    return static_cast<int32_t>(uint32_t(position) << 16 | litlen);
}
inline Symbol unpacked(int32_t v) {
    return {static_cast<uint16_t>(uint32_t(v) & 0xFFFF), static_cast<uint16_t>(uint32_t(v) >> 16)};
}

}  // namespace path_step

// The cheapest step from byte k of the stretch (bytes and first from its
// start): a literal, costing its price plus after_literal (the cost from
// byte k + 1, which a caller may hold in a register), or a candidate at
// one of its lengths up to room (and the byte's farther match, where its
// position symbol is priced below the nearer match's), plus
// cost[k + length]. cost must be
// readable 3 floats past k + room: the last vector's lanes past a
// candidate's end read there and are masked off. Adds the lengths weighed
// to *weighed; the step goes to *out.
__attribute__((always_inline)) inline float best_step(const uint8_t* bytes, const uint32_t* first,
                                                      const Candidates& c, const Prices& prices, const float* cost,
                                                      float after_literal, size_t k, unsigned room, Symbol* out,
                                                      size_t* weighed) {
    using namespace path_step;
    float best = prices.literal[bytes[k]] + after_literal;
    Symbol step = literal(bytes[k]);
    if (first[k] < first[k + 1] && room >= MIN_MATCH) {
        const float* after = cost + k;
        F4 lane_best = {1e30f, 1e30f, 1e30f, 1e30f};
        I4 lane_step = {0, 0, 0, 0};
        unsigned len = MIN_MATCH;
        // The lengths from len to top of the match at position value
        // `position`, its position symbol priced at base.
        auto weigh = [&](uint16_t position, float base, unsigned len, unsigned top) {
            *weighed += top + 1 - len;
            // The symbol of length len in lane 0, len + 1 in lane 1...
            I4 sym = I4{0, 1, 2, 3} + packed(length_symbol(static_cast<uint16_t>(len)), position);
            F4 vbase = F4{0, 0, 0, 0} + base;
            // Whole vectors of lengths the match reaches; then the last,
            // whose lanes past top weigh lengths it does not reach and are
            // masked off.
            for (; len + 3 <= top; len += 4) {
                F4 t = vbase + load4<F4>(prices.length + len) + load4<F4>(after + len);
                I4 better = t < lane_best;
                lane_best = better ? t : lane_best;
                lane_step = better ? sym : lane_step;
                sym += 4;
            }
            if (len <= top) {
                F4 t = vbase + load4<F4>(prices.length + len) + load4<F4>(after + len);
                I4 lanes = I4{0, 1, 2, 3} + static_cast<int32_t>(len);
                I4 better = (t < lane_best) & (lanes <= static_cast<int32_t>(top));
                lane_best = better ? t : lane_best;
                lane_step = better ? sym : lane_step;
            }
        };
        for (uint32_t i = first[k]; i < first[k + 1] && len <= room; ++i) {
            const Candidate& cand = c.list[i];
            const unsigned top = std::min<unsigned>(cand.length, room);
            weigh(cand.position, prices.position[position_symbol(cand.position)], len, top);
            len = top + 1;
        }
        // A farther match, at all its lengths, where its symbol is the
        // cheaper.
        if (!c.farther.empty()) {
            const FartherMatch& f = c.farther[static_cast<size_t>(first - c.first.data()) + k];
            const float base = prices.position[position_symbol(f.position)];
            if (f.length != 0 && base < prices.position[f.nearer])
                weigh(f.position, base, MIN_MATCH, std::min<unsigned>(f.length, room));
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

}  // namespace mksfx

#endif
