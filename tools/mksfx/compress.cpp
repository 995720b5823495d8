// The compressor.
//
// Three stages, each its own section below:
//
//   match finding  hash chains over the method's whole window;
//   parsing        a cost-model parse (a shortest path over the positions,
//                  priced by the statistics of the stretch before), one
//                  pass with short chains by default, iterated over each
//                  block with long chains for --best; lazy matching for
//                  --fast;
//   block coding   the symbols cut into blocks where fresh codes pay, each
//                  block sent with the cheapest form of every header field.
//
// The stream written is exactly what the extractor reads: per block a 16-bit
// symbol count, the length-of-lengths table, the literal/length lengths sent
// through it, the position table, then the symbols; no end mark, the member
// ending at its original size.
#include "compress.h"

#include <algorithm>

#include "block_coder.h"
#include "block_splitter.h"
#include "cost_parse.h"
#include "lazy_parse.h"

namespace mksfx {

namespace {

// Progress of one of --best's two rounds, as half of the whole.
CompressOptions half(const CompressOptions& options, size_t size, int round) {
    CompressOptions o = options;
    if (options.progress)
        o.progress = [&options, size, round](size_t done) { options.progress(round * (size / 2) + done / 2); };
    return o;
}

// The first round of --best: the default parse, cut into blocks, gives both
// the stretches that the passes work on and their first prices.
std::vector<Symbol> best_parse(const uint8_t* data, size_t size, const CompressOptions& options) {
    std::vector<Symbol> seed = cost_parse(data, size, options.method, FirstPrices::GUESSED, nullptr);
    return refine_parse(data, size, seed, split_blocks(seed, options.method), options.method,
                        half(options, size, 0).progress);
}

}  // namespace

std::vector<Symbol> parse(const uint8_t* data, size_t size, const CompressOptions& options) {
    switch (options.parse) {
    case Parse::FAST:
        return lazy_parse(data, size, options.method, options.progress);
    case Parse::NORMAL:
        return cost_parse(data, size, options.method, FirstPrices::GREEDY, options.progress);
    case Parse::BEST:
        return best_parse(data, size, options);
    }
    return {};
}

Bytes compress(const uint8_t* data, size_t size, const CompressOptions& options, std::vector<size_t>* blocks) {
    std::vector<Symbol> symbols = parse(data, size, options);
    const bool best = options.parse == Parse::BEST;
    std::vector<size_t> cut = split_blocks(symbols, options.method, best ? FINE_SEGMENT : SEGMENT);
    if (best) {
        // A second round: each final block parsed again on statistics of
        // its own, and cut again; kept only if it comes out smaller.
        cut = refine_cuts(symbols, cut, options.method);
        std::vector<Symbol> again =
            refine_parse(data, size, symbols, cut, options.method, half(options, size, 1).progress);
        std::vector<size_t> again_cut = refine_cuts(again, split_blocks(again, options.method, FINE_SEGMENT), options.method);
        if (encode_blocks(again, again_cut, options.method, nullptr) < encode_blocks(symbols, cut, options.method, nullptr)) {
            symbols.swap(again);
            cut.swap(again_cut);
        }
    }
    BitWriter writer;
    encode_blocks(symbols, cut, options.method, &writer);
    if (blocks) *blocks = cut;
    return writer.finish();
}

}  // namespace mksfx
