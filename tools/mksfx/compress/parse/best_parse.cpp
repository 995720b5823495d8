// The parse of --best.
//
// The candidates of every position of the region are found once, by the
// binary-tree finder, and kept: every pass after that costs only a
// shortest path. The passes:
//   - a seed, per 16 KB chunk: a shortest path on prices guessed from the
//     chunk's bytes, then one on the statistics of that first path (on
//     chunks of 64 KB, the seed's statistics follow the data less closely,
//     and the blocks cut from it come out some 0.03% larger);
//   - the seed cut into blocks on fine segments by the estimate, and the
//     cuts refined by exact sizes: the passes that follow fit each block's
//     symbols to the codes of that block, so its bounds had better be
//     near the final ones already (cut by the estimate alone, a block's
//     symbols come out fitted to codes that the later cuts do away with);
//   - each block parsed again and again on the statistics of its previous
//     passes (-log2 of each symbol's share, the counts carried on by half
//     the way they moved from the pass before), then on the code lengths
//     of its best pass so far (what the block's codes, fitted to its
//     header and data, would really charge, its rare symbols' share of the
//     header with it), the smallest pass by the block's exact size kept,
//     and the cuts refined again;
//   - each block parsed once more on its own statistics, then on its code
//     lengths, each kept where it makes the block smaller, and the cuts
//     refined a last time;
//   - each seam between two blocks placed by a path over the bytes around
//     it that prices each side by its own block's codes (SeamPaths): the
//     cuts so far are judged on a fixed parse, whose symbols near a cut
//     were fitted to the codes of whichever block held them.
// More rounds of passes and cuts gain little more, for much more time.
#include "compress/parse/best_parse.h"

#include <algorithm>

#include "compress/block_coder.h"
#include "compress/block_splitter.h"
#include "compress/match/binary_trees.h"
#include "compress/parse/path_finder.h"
#include "compress/parse/seam_paths.h"

namespace mksfx {

namespace {

// The search: 256 tree nodes at most per position, and no end before a
// match of the longest length. After a match of the longest length, every
// `stride`-th (8th) of the positions it covers and its last `tail` (8)
// are searched in full: inside long repeats every position would
// otherwise offer the path a couple of hundred lengths to weigh, at every
// pass, most of them the repeat's own distance again. What those
// positions offer is still worth something (a path that comes into the
// repeat from a match before it can take it up there), so an eighth of
// them are searched, which bounds their lengths to 32 per byte. The
// others are searched too, but keep only their matches at other
// distances than the long match's (nearer and shorter ones, mostly: some
// 0.003% smaller on the mix), for as long as the long match's budget of
// INNER_LENGTHS (64) lengths per byte lasts, which bounds what they add.
// Up to 5 passes per block on shares (a fifth: some 0.003% smaller on
// the mix, for some 4% more time), then one on code lengths (a
// second saved under 0.001%, for 8% more passes); a series ends at the
// first pass that does not improve. Then one pass on shares and one on
// code lengths (up to 3 on code lengths saved under 0.001%, for some 8%
// more time).
struct BestParams {
    unsigned depth, nice, skip, stride, tail, share_passes, code_passes, final_share_passes, final_code_passes;
};
constexpr BestParams BEST = {256, MAX_MATCH, MAX_MATCH, 8, 8, 5, 1, 1, 1};

enum : size_t { SEED_CHUNK = 16384 };
enum : size_t { INNER_LENGTHS = 64 };

// The seed's blocks, as the estimate cuts them, are tried split at 31 even
// places each, not 7: the estimate leaves some changes in the data inside
// a block, and 7 places find fewer of them (some 0.012% larger on the
// benchmarks' mix). The later refinements start from cuts that are nearly
// right already, and more places gain them little.
enum : size_t { SEED_SPLIT_PLACES = 32 };
// The estimate cuts the seed with its headers weighed at half their
// guessed size: it cuts more often, and refine_cuts, measuring, merges what
// does not pay; blocks cut more sparingly stay whole where a cut would pay
// (some 0.016% larger on the mix), and lower weights gain a little more
// for much more work.
constexpr double SEED_HEADER_WEIGHT = 0.5;

// The seams: up to 2 passes, each seam's window up to 4 KB either way (and
// at most a third of either block), its stretch twice that.
enum : unsigned { SEAM_PASSES = 2 };
enum : size_t { SEAM_REACH = 4096 };

// Prices from the codes of a planned block: each symbol's code length (and
// a position's extra bits). A literal/length symbol that the block uses f
// times also carries 1/f of its length's item in the header: a symbol used
// once or twice costs its item as well as its code, and a parse that can
// do without it saves both. A symbol the codes leave out is priced two
// bits above the longest code: using it costs its own code and some
// header. A single-symbol table charges its symbol nothing.
void code_prices(const BlockPlan& plan, const BlockCounts& counts, int method, Prices* prices) {
    const unsigned npos = pos_symbols(method);
    auto longest = [](const Code& code, unsigned n) { return *std::max_element(code.lengths, code.lengths + n); };
    auto price = [](const Code& code, unsigned longest, unsigned s) -> float {
        if (code.single) return s == code.symbol ? 0.f : 20.f;
        return code.lengths[s] != 0 ? float(code.lengths[s]) : float(longest + 2);
    };
    const unsigned litlen_longest = longest(plan.litlen, LITLEN_SYMBOLS), pos_longest = longest(plan.position, npos);
    auto litlen_price = [&](unsigned s) {
        float p = price(plan.litlen, litlen_longest, s);
        const unsigned len = plan.litlen.lengths[s];
        if (!plan.litlen.single && len != 0 && counts.litlen[s] != 0)
            p += float(plan.lenlen.lengths[len + 2]) / float(counts.litlen[s]);
        return p;
    };
    for (unsigned s = 0; s < LITERAL_SYMBOLS; ++s) prices->literal[s] = litlen_price(s);
    std::fill(std::begin(prices->length), std::end(prices->length), 1e30f);
    for (unsigned len = MIN_MATCH; len <= MAX_MATCH; ++len)
        prices->length[len] = litlen_price(length_symbol(static_cast<uint16_t>(len)));
    for (unsigned j = 0; j < MAX_POS_SYMBOLS; ++j)
        prices->position[j] = j < npos ? price(plan.position, pos_longest, j) + (j >= 2 ? float(j - 1) : 0.f) : 1e9f;
}

class BestParser {
public:
    BestParser(const uint8_t* data, size_t size, int method)
        : data_(data), method_(method), params_(BEST), finder_(data, size, max_distance(method)) {}

    ParsedRegion run(size_t begin, size_t end) {
        find(begin, end);
        const size_t n = end - begin;
        std::vector<Symbol> seed;
        Prices prices;
        // The seed's paths weigh no farther matches: on guessed prices and
        // on the first path's, they take too many of them for the blocks
        // cut from the seed (some 0.004% larger on the mix).
        std::vector<FartherMatch> farther;
        farther.swap(candidates_.farther);
        for (size_t from = 0; from < n; from += SEED_CHUNK) {
            size_t to = std::min(n, from + SEED_CHUNK);
            guess_prices(data_ + begin + from, to - from, method_, &prices);
            std::vector<Symbol> first = paths_.shortest(data_, candidates_, from, to, prices);
            set_prices(first.data(), first.size(), method_, &prices);
            std::vector<Symbol> part = paths_.shortest(data_, candidates_, from, to, prices);
            seed.insert(seed.end(), part.begin(), part.end());
        }
        farther.swap(candidates_.farther);
        ParsedRegion out;
        std::vector<size_t> blocks =
            refine_cuts(seed, split_blocks(seed.data(), seed.size(), method_, FINE_SEGMENT, SEED_HEADER_WEIGHT),
                        method_, FITTED_BLOCK_CREDIT, SEED_SPLIT_PLACES);
        out.symbols = passes(seed, &blocks, params_.share_passes, params_.code_passes);
        blocks = refine_cuts(out.symbols, blocks, method_, FITTED_BLOCK_CREDIT);
        out.symbols = passes(out.symbols, &blocks, params_.final_share_passes, params_.final_code_passes);
        out.blocks = refine_cuts(out.symbols, blocks, method_, FITTED_BLOCK_CREDIT);
        for (unsigned pass = 0; pass < SEAM_PASSES; ++pass)
            if (!seams(&out.symbols, &out.blocks)) break;
        out.work = finder_.steps() + paths_.weighed() + seam_paths_.weighed();
        return out;
    }

private:
    // Each seam between two blocks placed anew by a path over the bytes
    // around it, each side priced by its own block's codes (as they were
    // before the pass): the stretch runs from a symbol of the block before
    // to one of the block after, so that the symbols outside it stay as
    // they are, and no stretch overlaps the one before. A seam's new place,
    // and the stretch's new symbols, are kept where the two blocks come out
    // smaller by exact size. Returns whether any seam moved.
    bool seams(std::vector<Symbol>* symbols, std::vector<size_t>* counts) {
        const size_t nb = counts->size();
        if (nb < 2) return false;
        std::vector<std::vector<Symbol>> blocks(nb);
        std::vector<size_t> start(nb + 1, 0), bits(nb);
        std::vector<SeamBlock> sb(2);
        std::vector<Prices> prices(nb);
        BlockPlan plan;
        size_t at = 0;
        for (size_t j = 0; j < nb; ++j) {
            blocks[j].assign(symbols->begin() + long(at), symbols->begin() + long(at + (*counts)[j]));
            at += (*counts)[j];
            size_t b = 0;
            for (const Symbol& s : blocks[j]) b += s.length();
            start[j + 1] = start[j] + b;
            BlockCounts c = {};
            count_symbols(blocks[j].data(), blocks[j].size(), c.litlen, c.position);
            plan_counted_block(c, method_, &plan, Fit::TOTAL);
            code_prices(plan, c, method_, &prices[j]);
            plan_counted_block(c, method_, &plan);
            bits[j] = plan.bits;
        }
        bool changed = false;
        size_t done = 0;  // the end of the last seam's stretch
        std::vector<size_t> local;
        for (size_t j = 1; j < nb; ++j) {
            std::vector<Symbol>& a = blocks[j - 1];
            std::vector<Symbol>& b = blocks[j];
            const size_t s = start[j];
            const size_t r = std::min({size_t(SEAM_REACH), (s - start[j - 1]) / 3, (start[j + 1] - s) / 3});
            if (r < 2) continue;
            // The stretch: from the first of a's symbols at or after s - 2r
            // (and after the last stretch), to the last of b's at or before
            // s + 2r.
            size_t lo = s, ia = a.size();
            while (ia > 1 && lo - a[ia - 1].length() >= std::max(done, s - 2 * r)) lo -= a[--ia].length();
            size_t hi = s, ib = 0;
            while (ib + 1 < b.size() && hi + b[ib].length() <= s + 2 * r) hi += b[ib++].length();
            // The seam's window inside the stretch, with a byte of each block
            // on either side of it: neither block is left empty.
            if (s - lo < 2 || hi - s < 2) continue;
            const size_t reach = std::min({r, s - lo - 1, hi - s - 1});
            sb[0].start = 0, sb[0].reach = 0, sb[0].prices = prices[j - 1];
            sb[1].start = s - lo, sb[1].reach = reach, sb[1].prices = prices[j];
            std::vector<Symbol> path = seam_paths_.shortest(data_, candidates_, lo, hi, sb, &local);
            std::vector<Symbol> new_a(a.begin(), a.begin() + long(ia));
            new_a.insert(new_a.end(), path.begin(), path.begin() + long(local[0]));
            std::vector<Symbol> new_b(path.begin() + long(local[0]), path.end());
            new_b.insert(new_b.end(), b.begin() + long(ib), b.end());
            done = hi;
            if (new_a.size() > MAX_BLOCK_SYMBOLS || new_b.size() > MAX_BLOCK_SYMBOLS) continue;
            plan_block(new_a.data(), new_a.size(), method_, &plan);
            const size_t xa = plan.bits;
            plan_block(new_b.data(), new_b.size(), method_, &plan);
            const size_t xb = plan.bits;
            if (xa + xb >= bits[j - 1] + bits[j]) continue;
            size_t moved = 0;
            for (size_t i = 0; i < local[0]; ++i) moved += path[i].length();
            start[j] = lo + moved;
            a = std::move(new_a);
            b = std::move(new_b);
            bits[j - 1] = xa, bits[j] = xb;
            changed = true;
        }
        if (!changed) return false;
        symbols->clear();
        for (size_t j = 0; j < nb; ++j) {
            symbols->insert(symbols->end(), blocks[j].begin(), blocks[j].end());
            (*counts)[j] = blocks[j].size();
        }
        return true;
    }

    // The candidates of [begin, end), the window before begin entered
    // first, and each position's farther match: of the longest other match
    // that its search meets and the longest in another position symbol
    // than that one's, the first whose symbol is not that of the nearest
    // match that reaches as far (priced alike, it would add nothing).
    // Positions inside a match of `skip` bytes or more, all but every
    // stride-th and the tail, keep only their matches at other distances
    // than its own, while its budget lasts, and no farther match.
    void find(size_t begin, size_t end) {
        const size_t window = max_distance(method_);
        finder_.start_at(begin > window ? begin - window : 0);
        while (finder_.next() < begin) finder_.skip(params_.depth, params_.nice);
        candidates_.begin = begin;
        candidates_.first.assign(end - begin + 1, 0);
        candidates_.list.clear();
        candidates_.list.reserve(2 * (end - begin));
        candidates_.farther.assign(end - begin, FartherMatch{0, 0, 0});
        size_t skip_to = begin, tail_end = begin;
        unsigned long_distance = 0;  // the distance of the match that set skip_to
        size_t budget = 0;           // the lengths its positions may still add
        for (size_t i = begin; i < end; ++i) {
            candidates_.first[i - begin] = static_cast<uint32_t>(candidates_.list.size());
            auto add = [&](unsigned len, unsigned dist) {
                candidates_.list.push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(dist - 1)});
            };
            if (i < skip_to && (skip_to - i) % params_.stride != 0) {
                if (budget < MAX_MATCH) {
                    finder_.skip(params_.depth, params_.nice);
                    continue;
                }
                unsigned added = 0;
                finder_.search(params_.depth, params_.nice, [&](unsigned len, unsigned dist) {
                    if (dist == long_distance) return;
                    add(len, dist);
                    added = len;
                });
                budget -= added;
                continue;
            }
            // The longest other match, and the longest in another position
            // symbol than that one's.
            unsigned last_distance = 0, len1 = 0, pos1 = 0, sym1 = 0, len2 = 0, pos2 = 0;
            const unsigned longest = finder_.search_all(
                params_.depth, params_.nice,
                [&](unsigned len, unsigned dist) {
                    add(len, dist);
                    last_distance = dist;
                },
                [&](unsigned len, unsigned dist) {
                    if (len <= len2) return;
                    const unsigned sym = position_symbol(dist - 1);
                    if (len > len1) {
                        if (sym != sym1) len2 = len1, pos2 = pos1;
                        len1 = len, pos1 = dist - 1, sym1 = sym;
                    } else if (sym != sym1) {
                        len2 = len, pos2 = dist - 1;
                    }
                });
            // The first of them whose nearest match that reaches as far (the
            // first of the list that does) has another position symbol.
            for (const auto& [len, pos] : {std::pair<unsigned, unsigned>{len1, pos1}, {len2, pos2}}) {
                if (len == 0) break;
                size_t m = candidates_.first[i - begin];
                while (m + 1 < candidates_.list.size() && candidates_.list[m].length < len) ++m;
                const unsigned nearer = position_symbol(candidates_.list[m].position);
                if (nearer != position_symbol(pos)) {
                    candidates_.farther[i - begin] = {static_cast<uint16_t>(len), static_cast<uint16_t>(pos),
                                                      static_cast<uint8_t>(nearer)};
                    break;
                }
            }
            if (longest >= params_.skip && i >= tail_end) {
                skip_to = i + longest - params_.tail;
                tail_end = i + longest;
                long_distance = last_distance;
                budget = INNER_LENGTHS * longest;
            }
        }
        candidates_.first[end - begin] = static_cast<uint32_t>(candidates_.list.size());
    }

    // Each block of the symbols (counts as *blocks gives them) parsed again
    // by iterate, starting from its own symbols; *blocks then holds the
    // blocks' new counts.
    std::vector<Symbol> passes(const std::vector<Symbol>& symbols, std::vector<size_t>* blocks,
                               unsigned share_passes, unsigned code_passes) {
        std::vector<Symbol> out;
        out.reserve(symbols.size());
        size_t at = 0, byte = 0;
        for (size_t& count : *blocks) {
            std::vector<Symbol> part(symbols.begin() + static_cast<long>(at),
                                     symbols.begin() + static_cast<long>(at + count));
            size_t bytes = 0;
            for (const Symbol& s : part) bytes += s.length();
            std::vector<Symbol> best = iterate(part, byte, byte + bytes, share_passes, code_passes);
            out.insert(out.end(), best.begin(), best.end());
            at += count;
            byte += bytes;
            count = best.size();
        }
        return out;
    }

    // Passes over bytes [from, to) of the region, each priced by the one
    // before, starting from `seed`: up to share_passes on shares, then up
    // to code_passes on code lengths. The smallest, by the exact size of
    // the block it makes, is kept, of those that a block can hold (a pass
    // may take more symbols than the seed).
    std::vector<Symbol> iterate(const std::vector<Symbol>& seed, size_t from, size_t to, unsigned share_passes,
                                unsigned code_passes) {
        std::vector<Symbol> best = seed, current = seed;
        size_t best_bits = encode_blocks(seed, {seed.size()}, method_, nullptr);
        Prices prices;
        // Each pass's prices from the pass before; a series ends at the
        // first pass that does not improve on the best (the first of the
        // shares always runs: the seed's prices were those of its chunk).
        auto series = [&](unsigned count, bool first_always, auto set) {
            for (unsigned pass = 0; pass < count; ++pass) {
                set(&prices);
                current = paths_.shortest(data_, candidates_, from, to, prices);
                size_t bits = encode_blocks(current, {current.size()}, method_, nullptr);
                if (bits < best_bits && current.size() <= MAX_BLOCK_SYMBOLS) {
                    best_bits = bits;
                    best = current;
                } else if (pass > 0 || !first_always) {
                    break;
                }
            }
        };
        // The share passes after the first priced by counts extrapolated
        // from the last two passes': the statistics settle in fewer
        // passes, and lower (0.008% smaller on the benchmarks' mix).
        BlockCounts now, before;
        bool have_before = false;
        series(share_passes, true, [&](Prices* p) {
            now = {};
            count_symbols(current.data(), current.size(), now.litlen, now.position);
            double litlen[LITLEN_SYMBOLS], position[MAX_POS_SYMBOLS];
            if (have_before) {
                extrapolated_counts(now.litlen, before.litlen, LITLEN_SYMBOLS, litlen);
                extrapolated_counts(now.position, before.position, MAX_POS_SYMBOLS, position);
            } else {
                std::copy(std::begin(now.litlen), std::end(now.litlen), litlen);
                std::copy(std::begin(now.position), std::end(now.position), position);
            }
            share_prices(litlen, position, method_, p);
            before = now;
            have_before = true;
        });
        BlockPlan plan;
        series(code_passes, false, [&](Prices* p) {
            BlockCounts counts = {};
            count_symbols(best.data(), best.size(), counts.litlen, counts.position);
            plan_counted_block(counts, method_, &plan, Fit::TOTAL_ONCE);
            code_prices(plan, counts, method_, p);
        });
        return best;
    }

    const uint8_t* data_;
    int method_;
    BestParams params_;
    BtMatchFinder finder_;
    Candidates candidates_;
    PathFinder paths_;
    SeamPaths seam_paths_;
};

}  // namespace

ParsedRegion best_parse_region(const uint8_t* data, size_t size, size_t begin, size_t end, int method) {
    BestParser parser(data, size, method);
    return parser.run(begin, end);
}

}  // namespace mksfx
