// The compressor: the parse that the options choose, the cuts into blocks,
// and the blocks written.
//
//   match finding  match_finder.h: hash chains over the method's whole
//                  window, for --fast; row_match_finder.h: rows of recent
//                  positions, for the default parse; bt_match_finder.h:
//                  binary trees, for --best;
//   parsing        lazy_parse: lazy matching, for --fast; cost_parse: a
//                  shortest path over the positions priced by statistics
//                  of a parse made before, once over each 64 KB chunk;
//                  best_parse: such paths iterated over each block, for
//                  --best;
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

#include <algorithm>
#include <utility>

#include "best_parse.h"
#include "block_coder.h"
#include "block_splitter.h"
#include "cost_parse.h"
#include "lazy_parse.h"

namespace mksfx {

namespace {

// --best parses the input in regions side by side, each on its own from
// its first byte (its matches reach back into the region before): a
// region of a megabyte spends a sixteenth of its search on entering the
// window before it. Smaller inputs are cut into more, smaller regions, at
// least 256 KB each, so that the threads have work to share.
enum : size_t { REGION = 1u << 20, MIN_REGION = 1u << 18, MIN_REGIONS = 16 };

size_t region_size(size_t size) {
    size_t region = (size + MIN_REGIONS - 1) / MIN_REGIONS;
    return std::clamp<size_t>((region + 65535) & ~size_t(65535), MIN_REGION, REGION);
}

// --best: the regions parsed side by side, each cut into blocks of its
// own; then the cuts on either side of each seam between regions refined
// together, by exact sizes, so that a block may reach across a seam.
StreamPlan best_plan(const uint8_t* data, size_t size, int method, unsigned threads, const ProgressFn& on_progress) {
    const size_t region = region_size(size);
    const size_t regions = (size + region - 1) / region;
    std::vector<ParsedRegion> parts(regions);
    Progress progress(on_progress);
    run_jobs(regions, threads, [&](size_t r, size_t) {
        size_t begin = r * region, end = std::min(size, begin + region);
        parts[r] = best_parse_region(data, size, begin, end, method);
        progress.add(end - begin);
    });
    StreamPlan plan;
    for (ParsedRegion& part : parts) {
        if (!plan.blocks.empty() && !part.blocks.empty()) {
            // The last block so far and the region's first, as a pair.
            size_t last = plan.blocks.back();
            std::vector<Symbol> pair(plan.symbols.end() - static_cast<long>(last), plan.symbols.end());
            pair.insert(pair.end(), part.symbols.begin(), part.symbols.begin() + static_cast<long>(part.blocks[0]));
            std::vector<size_t> cuts = refine_cuts(pair, {last, part.blocks[0]}, method);
            plan.blocks.pop_back();
            plan.blocks.insert(plan.blocks.end(), cuts.begin(), cuts.end());
            plan.blocks.insert(plan.blocks.end(), part.blocks.begin() + 1, part.blocks.end());
        } else {
            plan.blocks.insert(plan.blocks.end(), part.blocks.begin(), part.blocks.end());
        }
        plan.symbols.insert(plan.symbols.end(), part.symbols.begin(), part.symbols.end());
    }
    return plan;
}

}  // namespace

StreamPlan plan_stream(const uint8_t* data, size_t size, const CompressOptions& options) {
    const int method = options.method;
    StreamPlan plan;
    switch (options.parse) {
    case Parse::FAST:
        plan.symbols = lazy_parse(data, size, method, options.threads, options.progress);
        break;
    case Parse::NORMAL:
        plan.symbols = cost_parse(data, size, method, options.threads, options.progress);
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
