// The block coder: a block's symbols under prefix codes fitted to them, and
// the block's header with each code-length table in its cheapest form.
// plan_block measures a block to the bit without writing it, so that the
// block splitter and --best's passes can weigh their choices by the size
// that writing would give.
#ifndef MKSFX_COMPRESS_BLOCK_CODER_H
#define MKSFX_COMPRESS_BLOCK_CODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/bit_writer.h"
#include "compress/symbol.h"

namespace mksfx {

// A canonical prefix code over up to LITLEN_SYMBOLS symbols, or a
// single-symbol table when at most one symbol is used.
struct Code {
    uint8_t lengths[LITLEN_SYMBOLS];
    uint16_t codes[LITLEN_SYMBOLS];
    bool single;
    uint16_t symbol;  // of a single-symbol table
};

// One item of the literal/length lengths as the length-of-lengths code
// sends it: a length, or a run of zero lengths with its count in extra bits.
struct Item {
    uint8_t symbol;  // length-of-lengths symbol
    uint8_t extra_bits;
    uint16_t extra;
};

// Everything a block sends, with its size.
struct BlockPlan {
    Code litlen, position, lenlen;
    std::vector<Item> items;
    size_t bits;
};

// How a block's codes are fitted: DATA, each to the symbols it codes (the
// lengths that make the symbols shortest, then the header that sends
// them); TOTAL, to the symbols and the header together, which costs some
// tens of times the work and saves a fraction of the header (--best);
// TOTAL_ONCE, the same in one narrower round of the literal/length
// lengths, for a fraction of TOTAL's work and most of its saving.
enum class Fit { DATA, TOTAL, TOTAL_ONCE };

// Plans the block of the count symbols (1 to MAX_BLOCK_SYMBOLS) for the
// method: its codes, its header's items and in plan->bits its exact size.
// A plan passed in again is reused, its storage with it.
void plan_block(const Symbol* symbols, size_t count, int method, BlockPlan* plan, Fit fit = Fit::DATA);

// The histograms of a block's symbols, as count_symbols makes them.
struct BlockCounts {
    uint32_t litlen[LITLEN_SYMBOLS];
    uint32_t position[MAX_POS_SYMBOLS];
};

// plan_block for a block whose symbols have been counted already: the
// same plan.
void plan_counted_block(const BlockCounts& counts, int method, BlockPlan* plan, Fit fit = Fit::DATA);

// Writes the planned block: exactly plan.bits bits.
void write_block(const Symbol* symbols, size_t count, int method, const BlockPlan& plan, BitWriter* w);

// The size in bits of the blocks (symbol counts as given), each sent in its
// cheapest form; with a writer, also writes them.
size_t encode_blocks(const std::vector<Symbol>& symbols, const std::vector<size_t>& blocks, int method,
                     BitWriter* writer, Fit fit = Fit::DATA);

}  // namespace mksfx

#endif
