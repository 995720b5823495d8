// The cost-model parse: a shortest path over the input's positions, each
// step a literal or a match priced in bits by statistics of a parse made
// before (path_finder.h), once over each 64 KB chunk.
#ifndef MKSFX_COMPRESS_PARSE_COST_PARSE_H
#define MKSFX_COMPRESS_PARSE_COST_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/jobs.h"
#include "compress/symbol.h"

namespace mksfx {

// The default parse of bytes [begin, end) of the size bytes of data under
// the method's window, matches reaching back before begin and looking on
// past end as far as the data goes (a match is cut at end): one shortest
// path per chunk of 64 KB from begin, priced by the statistics of the
// chunk before (every 16 chunks, or fewer in a span of under 128 chunks so
// that it still makes 8 runs, of a greedy path over its own candidates),
// runs of chunks side by side on up to `threads` threads (0: one per
// core, at most eight). The result depends only on the bytes
// within the window before begin up to the bytes the matches can reach
// past end. progress, if set, is told of each chunk done.
std::vector<Symbol> cost_parse(const uint8_t* data, size_t size, size_t begin, size_t end, int method,
                               unsigned threads, const ProgressFn& progress);

// The default parse in its units of work: the runs of chunks whose prices
// start afresh, each parsed on its own of those before it.
// price_runs counts those of bytes [begin, end); parse_price_runs appends
// to *out the symbols of runs [first, last) of them, as cost_parse makes
// them, telling chunk_done (if set) of the bytes of each chunk done.
size_t price_runs(size_t begin, size_t end);
void parse_price_runs(const uint8_t* data, size_t size, size_t begin, size_t end, int method, size_t first,
                      size_t last, const ProgressFn& chunk_done, std::vector<Symbol>* out);

}  // namespace mksfx

#endif
