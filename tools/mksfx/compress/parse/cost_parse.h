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

// The chunks of 64 KB in a price run, the default parse's unit of work,
// for a stream of total bytes: PRICE_RUN, or for a stream too short for
// RUN_SPREAD such runs half as many or a quarter (MIN_PRICE_RUN), so that a
// small member still spreads over the threads. It follows from the
// stream's size alone, never from the thread count, and divides the 16
// chunks of the 1 MB that segments are multiples of, so that runs start
// where they would in the whole stream.
enum : size_t { PRICE_RUN = 16, MIN_PRICE_RUN = 4, RUN_SPREAD = 8 };
size_t price_run_chunks(uint64_t total);

// The default parse of bytes [begin, end) of the size bytes of data under
// the method's window, matches reaching back before begin and looking on
// past end as far as the data goes (a match is cut at end): one shortest
// path per chunk of 64 KB from begin, priced by the statistics of the
// chunk before (every run of chunks, of a greedy path over its own
// candidates), runs of chunks side by side on up to `threads` threads (0:
// one per core, at most eight). The result depends only on the bytes
// within the window before begin up to the bytes the matches can reach
// past end, and on run. progress, if set, is told of each chunk done.
std::vector<Symbol> cost_parse(const uint8_t* data, size_t size, size_t begin, size_t end, int method, size_t run,
                               unsigned threads, const ProgressFn& progress);

// The default parse in its units of work: the runs of chunks whose prices
// start afresh, each parsed on its own of those before it.
// price_runs counts those of bytes [begin, end); price_runs_bytes is the
// input that runs [first, last) of them cover; parse_price_runs appends
// to *out the symbols of runs [first, last) of them, as cost_parse makes
// them, telling chunk_done (if set) of the bytes of each chunk done.
size_t price_runs(size_t begin, size_t end, size_t run);
size_t price_runs_bytes(size_t begin, size_t end, size_t run, size_t first, size_t last);
void parse_price_runs(const uint8_t* data, size_t size, size_t begin, size_t end, int method, size_t run,
                      size_t first, size_t last, const ProgressFn& chunk_done, std::vector<Symbol>* out);

}  // namespace mksfx

#endif
