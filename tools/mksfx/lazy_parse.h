// The lazy parse of --fast: the longest match at each position, put off by
// one position when the next one has a longer match.
#ifndef MKSFX_LAZY_PARSE_H
#define MKSFX_LAZY_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jobs.h"
#include "symbol.h"

namespace mksfx {

// The symbols that reproduce bytes [begin, size) of data under the method's
// window, matches reaching back before begin, parsed in pieces side by side
// on up to `threads` threads (0: one per core, at most eight); the same
// symbols for any count. progress, if set, is told of each piece done.
std::vector<Symbol> lazy_parse(const uint8_t* data, size_t size, int method, unsigned threads,
                               const ProgressFn& progress, size_t begin = 0);

}  // namespace mksfx

#endif
