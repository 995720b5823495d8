// Paths over a run of blocks at once, each block's symbols priced by that
// block's own prices, and each seam between two blocks placed wherever the
// path finds it cheapest within a window around where it was. Parsed one
// block at a time, a block's symbols near a seam are fitted to its own
// codes and no match crosses the seam; here the seam moves to the symbol
// where the next block's codes start to charge less, and a match may
// reach over where the seam was.
#ifndef MKSFX_COMPRESS_PARSE_SEAM_PATHS_H
#define MKSFX_COMPRESS_PARSE_SEAM_PATHS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/match/common.h"
#include "compress/parse/path_finder.h"
#include "compress/symbol.h"

namespace mksfx {

// A block as the seam paths see it: its first byte (offset in the
// candidates' stretch), the prices of its symbols, and how far its first
// byte may move either way (0 for the first block).
struct SeamBlock {
    size_t start;
    size_t reach;
    Prices prices;
};

class SeamPaths {
public:
    // The cheapest path over bytes [from, to) of the candidates' stretch
    // under the blocks' prices, the blocks in order, their starts counted
    // from `from`, blocks[0].start 0; no match reaches past `to`. Each
    // block's window, [start - reach, start + reach], must lie wholly after
    // the window before it (after byte 0 for the second block's) and the
    // last window before `to`. The path holds, in order, each
    // block's symbols; *counts gets their numbers, none of them 0. With
    // the blocks' starts as they are, the path is no dearer than the blocks
    // parsed one by one on the same prices.
    std::vector<Symbol> shortest(const uint8_t* data, const Candidates& c, size_t from, size_t to,
                                 const std::vector<SeamBlock>& blocks, std::vector<size_t>* counts);

    // The positions and match lengths that the paths so far have weighed.
    size_t weighed() const { return weighed_; }

private:
    size_t weighed_ = 0;
    std::vector<float> cost_[2];   // by the block's parity: neighbours' ranges overlap, every other's do not
    std::vector<Symbol> step_[2];
    std::vector<uint8_t> on_;      // in a window: whether the path goes on in the next block from here
};

}  // namespace mksfx

#endif
