// The cost-model parse: a shortest path over the input's positions, each
// step a literal or a match priced in bits by statistics of a parse made
// before. The default parse runs it once over each 64 KB chunk; --best
// runs it again and again over each block.
#ifndef MKSFX_COST_PARSE_H
#define MKSFX_COST_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jobs.h"
#include "symbol.h"

namespace mksfx {

// Where a chunk's first prices come from: the statistics of a greedy path
// over its candidates, or those of a shortest path on prices guessed from
// its bytes (slower, and closer to what --best's passes settle on).
enum class FirstPrices { GREEDY, GUESSED };

// The default parse of the size bytes of data under the method's window:
// chunks of 64 KB side by side on up to `threads` threads (0: one per
// core, at most eight), each priced by statistics of its own. progress, if
// set, is told of each chunk done.
std::vector<Symbol> cost_parse(const uint8_t* data, size_t size, int method, FirstPrices first_prices,
                               unsigned threads, const ProgressFn& progress);

// --best's passes: each block of seed (a parse of the same data), as blocks
// cuts it, parsed again with long chains by passes that start from the
// seed's own symbols there, the cheapest pass by the block's exact size
// kept; the blocks side by side. progress, if set, is told of each block
// done.
std::vector<Symbol> refine_parse(const uint8_t* data, size_t size, const std::vector<Symbol>& seed,
                                 const std::vector<size_t>& blocks, int method, unsigned threads,
                                 const ProgressFn& progress);

}  // namespace mksfx

#endif
