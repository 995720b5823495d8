// The block splitter: where the symbol stream is cut into blocks, each
// sent with codes of its own. Fresh codes fit a block's statistics better
// but cost a header; a cut pays where the data changes enough.
#ifndef MKSFX_COMPRESS_BLOCK_SPLITTER_H
#define MKSFX_COMPRESS_BLOCK_SPLITTER_H

#include <cstddef>
#include <vector>

#include "compress/symbol.h"

namespace mksfx {

// The stretches of the symbol stream that the estimate counts in, and on
// whose edges the cuts fall: long ones by default, short ones for --best,
// which can afford the work. Each divides a block's 65,536 symbols.
enum : size_t { SEGMENT = 2048, FINE_SEGMENT = 512 };

// Cuts the symbols into blocks where separate codes pay for their headers,
// by an estimate of each block's size. Returns the symbol count of each
// block (each at most 65,536; none for no symbols).
// A header_weight below 1 weighs the guessed headers at that share: more
// cuts, for refine_cuts to merge where they do not pay.
std::vector<size_t> split_blocks(const Symbol* symbols, size_t count, int method, size_t segment = SEGMENT,
                                 double header_weight = 1);

// Splits blocks (symbol counts), and moves and merges their cuts, while the
// exact size of the blocks goes down. Returns the new symbol counts.
// With a credit, each block is weighed at its exact size less `credit`
// bits: for blocks to be sent with codes fitted to header and data, whose
// headers come out smaller than the measure (codes fitted to the data)
// shows, by some bits a block.
// Each block is tried split at each of 1/places to (places - 1)/places of
// its symbols.
std::vector<size_t> refine_cuts(const std::vector<Symbol>& symbols, const std::vector<size_t>& blocks, int method,
                                size_t credit = 0, size_t places = 8);

// The credit for --best's blocks: what fitting a block's codes to its
// header too saves, on the benchmarks' mix, about 40 bits a block on
// average; weighed at half that, the cuts come out best.
enum : size_t { FITTED_BLOCK_CREDIT = 20 };

}  // namespace mksfx

#endif
