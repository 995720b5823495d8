// The parse of --best, over one region of the input at a time: every
// position's matches found once by the binary-tree finder, then shortest
// paths iterated over each block, each priced by the statistics of the one
// before, and the blocks cut again by their exact sizes.
#ifndef MKSFX_COMPRESS_PARSE_BEST_PARSE_H
#define MKSFX_COMPRESS_PARSE_BEST_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/symbol.h"

namespace mksfx {

// The symbols of a region and the symbol count of each of its blocks.
struct ParsedRegion {
    std::vector<Symbol> symbols;
    std::vector<size_t> blocks;
    // The tree nodes the search visited and the positions and lengths the
    // paths weighed: a measure of the region's work, which the search and
    // the passes bound per byte whatever the input.
    size_t work = 0;
};

// Parses bytes [begin, end) of the size bytes of data under the method's
// window, matches reaching back before begin as far as the window allows.
// The result depends only on the data and the region's bounds.
ParsedRegion best_parse_region(const uint8_t* data, size_t size, size_t begin, size_t end, int method);

}  // namespace mksfx

#endif
