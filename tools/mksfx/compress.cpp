// The compressor: the parse that the options choose, the cuts into blocks,
// and the blocks written.
//
//   match finding  match_finder.h: hash chains over the method's whole
//                  window;
//   parsing        lazy_parse: lazy matching, for --fast; cost_parse: a
//                  shortest path over the positions priced by statistics
//                  of a parse made before, once over each 64 KB chunk by
//                  default, again and again over each block for --best;
//   block coding   block_splitter: where fresh codes pay for their headers;
//                  block_coder: each block with the cheapest form of every
//                  header field, and its exact size, which the splitter and
//                  --best's passes weigh their choices by.
//
// The stream written is exactly what the extractor reads: per block a 16-bit
// symbol count, the length-of-lengths table, the literal/length lengths sent
// through it, the position table, then the symbols; no end mark, the member
// ending at its original size.
#include "compress.h"

#include <utility>

#include "block_coder.h"
#include "block_splitter.h"
#include "cost_parse.h"
#include "lazy_parse.h"

namespace mksfx {

namespace {

// Progress of one of --best's two rounds, as half of the whole.
ProgressFn half(const ProgressFn& progress, size_t size, int round) {
    if (!progress) return nullptr;
    return [&progress, size, round](size_t done) { progress(round * (size / 2) + done / 2); };
}

size_t stream_bits(const StreamPlan& plan, int method) {
    return encode_blocks(plan.symbols, plan.blocks, method, nullptr);
}

// --best, in two rounds. The first: the default parse, cut into blocks by
// the estimate, gives both the stretches that the passes work on and their
// first prices; what the passes find is cut on fine segments and the cuts
// refined by exact sizes. The second: each of those blocks parsed again on
// statistics of its own, and cut again; kept only if it comes out smaller.
StreamPlan best_plan(const uint8_t* data, size_t size, int method, unsigned threads, const ProgressFn& progress) {
    std::vector<Symbol> seed = cost_parse(data, size, method, FirstPrices::GUESSED, threads, nullptr);
    StreamPlan first;
    first.symbols = refine_parse(data, size, seed, split_blocks(seed, method), method, threads,
                                 half(progress, size, 0));
    first.blocks = refine_cuts(first.symbols, split_blocks(first.symbols, method, FINE_SEGMENT), method);
    StreamPlan second;
    second.symbols = refine_parse(data, size, first.symbols, first.blocks, method, threads, half(progress, size, 1));
    second.blocks = refine_cuts(second.symbols, split_blocks(second.symbols, method, FINE_SEGMENT), method);
    return stream_bits(second, method) < stream_bits(first, method) ? std::move(second) : std::move(first);
}

}  // namespace

StreamPlan plan_stream(const uint8_t* data, size_t size, const CompressOptions& options) {
    const int method = options.method;
    StreamPlan plan;
    switch (options.parse) {
    case Parse::FAST:
        plan.symbols = lazy_parse(data, size, method, options.progress);
        break;
    case Parse::NORMAL:
        plan.symbols = cost_parse(data, size, method, FirstPrices::GREEDY, options.threads, options.progress);
        break;
    case Parse::BEST:
        return best_plan(data, size, method, options.threads, options.progress);
    }
    plan.blocks = split_blocks(plan.symbols, method);
    return plan;
}

Bytes compress(const uint8_t* data, size_t size, const CompressOptions& options) {
    StreamPlan plan = plan_stream(data, size, options);
    BitWriter writer;
    encode_blocks(plan.symbols, plan.blocks, options.method, &writer);
    return writer.finish();
}

}  // namespace mksfx
