// The block splitter.
//
// split_blocks estimates: the entropy of a stretch's symbols plus a guess at
// its header, from histograms that are prefix sums over fixed segments of
// the symbol stream, so that any run of segments costs one pass over 527
// counters, and a shortest path over the segment edges picks the cuts.
// Fine segments of 512 symbols, for --best, place the cuts more closely,
// for sixteen times the work (four times the segments, each weighed
// against four times as many before it). Extra bits are left out: they
// are the same however the stream is cut.
//
// refine_cuts, for --best, measures: each block split in two at the best
// of seven even places (or more, as the caller asks), the cuts moved (by 32 to 8,192 symbols) and
// merged, each while the exact size of the blocks goes down, for at most
// eight rounds. The estimate is good at finding where the data changes and
// poor at the last few hundred symbols either way, at telling whether two
// small blocks would do better as one, and at changes too small for its
// guess at a header to show.
#include "compress/block_splitter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "compress/block_coder.h"

namespace mksfx {

namespace {

enum : unsigned { HIST = LITLEN_SYMBOLS + MAX_POS_SYMBOLS };

// f log2 f for every count up to the stream's symbol count (and at most a
// block's), so that the estimate costs no logarithms.
std::vector<float> f_log2_f(size_t symbols) {
    std::vector<float> t(std::min<size_t>(symbols, MAX_BLOCK_SYMBOLS) + 1, 0.f);
    for (size_t f = 1; f < t.size(); ++f) t[f] = static_cast<float>(double(f) * std::log2(double(f)));
    return t;
}

double entropy_bits(const uint32_t* f, unsigned n, const float* flf, unsigned* used) {
    uint32_t total = 0;
    double sum = 0;
    *used = 0;
    for (unsigned s = 0; s < n; ++s)
        if (f[s]) {
            total += f[s];
            sum += flf[f[s]];
            ++*used;
        }
    return total > 0 ? flf[total] - sum : 0;
}

double estimate(const uint32_t* hist, unsigned npos, const float* flf, double header_weight) {
    unsigned used_ll, used_pos;
    double bits = entropy_bits(hist, LITLEN_SYMBOLS, flf, &used_ll) + entropy_bits(hist + LITLEN_SYMBOLS, npos, flf, &used_pos);
    // Header: the count, about 60 bits of length-of-lengths table, some 4.5
    // bits per used literal/length symbol and 7 per zero run, 3.5 per used
    // position symbol.
    unsigned runs = 0;
    for (unsigned s = 1; s < LITLEN_SYMBOLS; ++s) runs += hist[s] == 0 && hist[s - 1] != 0;
    return bits + header_weight * (16 + 60 + 4.5 * used_ll + 7 * runs + 3.5 * used_pos);
}

// A block as refine_cuts moves it: its first symbol, its symbol count, its
// exact size in bits and its histograms, which a moved cut changes by the
// symbols that change blocks: a trial costs a count of those and a plan,
// not a count of the whole block. Its stamp changes with every change to
// it; split_tried and pair_tried hold the stamps a trial found nothing to
// gain at (the block's own, and for the pair with the next block both),
// so that a later round, which would find the same, skips that trial.
struct Block {
    size_t first, count, bits;
    BlockCounts counts;
    size_t stamp, split_tried, pair_tried[2];
};

enum : int { MAX_ROUNDS = 8 };
enum : size_t { NEAR = 8 };

}  // namespace

std::vector<size_t> split_blocks(const Symbol* symbols, size_t n, int method, size_t segment, double header_weight) {
    const size_t MAX_SEGMENTS = MAX_BLOCK_SYMBOLS / segment;
    const unsigned npos = pos_symbols(method);
    if (n == 0) return {};
    size_t segments = (n + segment - 1) / segment;
    // prefix[k] holds the counts of segments before k.
    std::vector<uint32_t> prefix((segments + 1) * HIST, 0);
    for (size_t k = 0; k < segments; ++k) {
        uint32_t* row = &prefix[(k + 1) * HIST];
        std::copy(row - HIST, row, row);
        size_t end = std::min(n, (k + 1) * segment);
        count_symbols(symbols + k * segment, end - k * segment, row, row + LITLEN_SYMBOLS);
    }
    // Cheapest cut of the first k segments, over blocks of at most
    // MAX_SEGMENTS segments (65,536 symbols). A block ending at k may start
    // at any of the NEAR segments before it, farther back only at every
    // other one: a long block's estimate hardly changes by one segment
    // more or less, and this halves the work.
    std::vector<double> best(segments + 1, 0);
    std::vector<size_t> from(segments + 1, 0);
    uint32_t hist[HIST];
    const std::vector<float> flf = f_log2_f(n);
    for (size_t k = 1; k <= segments; ++k) {
        best[k] = 1e300;
        for (size_t i = k > MAX_SEGMENTS ? k - MAX_SEGMENTS : 0; i < k; i += k - i > NEAR ? 2 : 1) {
            const uint32_t* a = &prefix[i * HIST];
            const uint32_t* b = &prefix[k * HIST];
            for (unsigned s = 0; s < HIST; ++s) hist[s] = b[s] - a[s];
            double cost = best[i] + estimate(hist, npos, flf.data(), header_weight);
            if (cost < best[k]) best[k] = cost, from[k] = i;
        }
    }
    std::vector<size_t> blocks;
    for (size_t k = segments; k > 0; k = from[k]) blocks.push_back(std::min(n, k * segment) - from[k] * segment);
    std::reverse(blocks.begin(), blocks.end());
    return blocks;
}

std::vector<size_t> refine_cuts(const std::vector<Symbol>& symbols, const std::vector<size_t>& counts, int method,
                                size_t credit, size_t places) {
    BlockPlan plan;
    auto bits = [&](const BlockCounts& c) {
        plan_counted_block(c, method, &plan);
        return plan.bits - std::min(credit, plan.bits);
    };
    // x = a + d, y = b - d (d's counts moved from b to a), or the other
    // way round with `back`.
    auto moved = [](const BlockCounts& a, const BlockCounts& b, const BlockCounts& d, bool back, BlockCounts* x,
                    BlockCounts* y) {
        for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s)
            x->litlen[s] = back ? a.litlen[s] - d.litlen[s] : a.litlen[s] + d.litlen[s],
            y->litlen[s] = back ? b.litlen[s] + d.litlen[s] : b.litlen[s] - d.litlen[s];
        for (unsigned s = 0; s < MAX_POS_SYMBOLS; ++s)
            x->position[s] = back ? a.position[s] - d.position[s] : a.position[s] + d.position[s],
            y->position[s] = back ? b.position[s] + d.position[s] : b.position[s] - d.position[s];
    };
    auto count = [&](size_t first, size_t n, BlockCounts* c) {
        *c = BlockCounts{};
        count_symbols(symbols.data() + first, n, c->litlen, c->position);
    };
    size_t stamps = 0;
    auto restamp = [&](Block* b) {
        b->stamp = ++stamps;
        b->split_tried = b->pair_tried[0] = b->pair_tried[1] = 0;
    };
    std::vector<Block> blocks;
    blocks.reserve(counts.size());
    for (size_t n : counts) {
        size_t first = blocks.empty() ? 0 : blocks.back().first + blocks.back().count;
        Block b;
        restamp(&b);
        b.first = first, b.count = n;
        count(first, n, &b.counts);
        b.bits = bits(b.counts);
        blocks.push_back(b);
    }
    BlockCounts left, right, d, x, y;
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        bool changed = false;
        for (size_t i = 0; i < blocks.size(); ++i) {
            Block& a = blocks[i];
            if (a.split_tried == a.stamp) continue;
            size_t cut = 0, cut_x = 0, cut_y = 0, at = 0;
            left = BlockCounts{};
            for (size_t k = 1; k < places; ++k) {
                size_t c = a.count * k / places;
                count_symbols(symbols.data() + a.first + at, c - at, left.litlen, left.position);
                at = c;
                if (c == 0) continue;
                moved(a.counts, left, left, true, &right, &d);
                size_t cx = bits(left), cy = bits(right);
                if (cx + cy < (cut ? cut_x + cut_y : a.bits)) cut = c, cut_x = cx, cut_y = cy;
            }
            if (cut == 0) {
                a.split_tried = a.stamp;
                continue;
            }
            Block second;
            restamp(&second);
            restamp(&a);
            second.first = a.first + cut, second.count = a.count - cut, second.bits = cut_y;
            count(a.first, cut, &left);
            moved(a.counts, left, left, true, &second.counts, &d);
            a.count = cut, a.bits = cut_x, a.counts = left;
            blocks.insert(blocks.begin() + static_cast<long>(i) + 1, second);
            changed = true;
            ++i;
        }
        for (size_t i = 0; i + 1 < blocks.size(); ++i) {
            if (blocks[i].pair_tried[0] == blocks[i].stamp && blocks[i].pair_tried[1] == blocks[i + 1].stamp) continue;
            bool moves = false;
            size_t both = blocks[i].count + blocks[i + 1].count;
            if (both <= MAX_BLOCK_SYMBOLS) {
                moved(blocks[i].counts, blocks[i + 1].counts, blocks[i + 1].counts, false, &x, &y);
                size_t merged = bits(x);
                if (merged < blocks[i].bits + blocks[i + 1].bits) {
                    blocks[i].count = both;
                    blocks[i].bits = merged;
                    blocks[i].counts = x;
                    restamp(&blocks[i]);
                    blocks.erase(blocks.begin() + static_cast<long>(i) + 1);
                    changed = moves = true;
                    if (i + 1 >= blocks.size()) break;
                }
            }
            Block& a = blocks[i];
            Block& b = blocks[i + 1];
            for (long delta : {-8192L, -2048L, -512L, -128L, -32L, 32L, 128L, 512L, 2048L, 8192L}) {
                long first = static_cast<long>(a.count) + delta, second = static_cast<long>(b.count) - delta;
                if (first <= 0 || second <= 0 || first > long(MAX_BLOCK_SYMBOLS) || second > long(MAX_BLOCK_SYMBOLS))
                    continue;
                // The symbols that change blocks: b's first delta, or a's
                // last -delta.
                if (delta > 0)
                    count(b.first, size_t(delta), &d);
                else
                    count(b.first - size_t(-delta), size_t(-delta), &d);
                moved(a.counts, b.counts, d, delta < 0, &x, &y);
                size_t cx = bits(x), cy = bits(y);
                if (cx + cy < a.bits + b.bits) {
                    a.count = size_t(first), a.bits = cx, a.counts = x;
                    b.first = a.first + a.count, b.count = size_t(second), b.bits = cy, b.counts = y;
                    changed = moves = true;
                }
            }
            if (moves) {
                restamp(&a);
                restamp(&b);
            } else {
                a.pair_tried[0] = a.stamp, a.pair_tried[1] = b.stamp;
            }
        }
        if (!changed) break;
    }
    std::vector<size_t> out;
    out.reserve(blocks.size());
    for (const Block& b : blocks) out.push_back(b.count);
    return out;
}

}  // namespace mksfx
