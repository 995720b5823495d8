// Block headers.
//
// A compressed member is a run of blocks with no separator and no end mark.
// Each block starts with
//
//   16 bits    symbol count (0 stands for 65,536)
//   lengths    the length-of-lengths code: 19 symbols, 5-bit count
//   lengths    the literal/length code, sent through the length-of-lengths code
//   lengths    the position code: 14 or 17 symbols, 4- or 5-bit count
//
// and then the block's symbols. A count of 0 means a single-symbol table:
// the symbol follows in a field of the count's width, and every lookup
// yields it for no bits at all. That is how a block of one repeated byte
// costs nothing per byte.
//
// The short lengths: 3 bits each, 0 to 6 as they are, 7 followed by a run of
// k one bits and a zero giving 7 + k. The length-of-lengths code has, after
// its third length, a 2-bit count of further zero lengths.
//
// The literal/length lengths, through the length-of-lengths code:
//   0          one zero length
//   1 + 4 bits x + 3 zero lengths (3 to 18)
//   2 + 9 bits x + 20 zero lengths (20 to 531)
//   3 to 18    one length of symbol - 2 (1 to 16)
//
// The counts are the only fields that can be out of range and are checked;
// so is a zero run that would write past the 510 lengths.
#include "core/messages.h"
#include "decode/decode_internal.h"
#if KIV_FAST
#include "decode/fast_decoder.h"
#endif

static void fill_bytes(uint8_t* p, uint16_t count) {
    while (count-- != 0) *p++ = 0;
}

// The count of lengths sent, checked against the table's size. Every length
// starts at 0, so a zero run only has to move on and the lengths after the
// last one sent need no pass of their own. A count of 0 makes a
// single-symbol table: its symbol follows in a field of the count's width
// and fills every entry, and the caller has nothing more to read.
static uint16_t read_length_count(uint8_t count_bits, uint16_t symbol_count, uint8_t* lengths, uint16_t* table,
                                  uint16_t entries) {
    uint16_t n = take_bits(count_bits);
    if (n > symbol_count) broken_exit();
    fill_bytes(lengths, symbol_count);
    if (n == 0) fill_words(table, entries, take_bits(count_bits));
    return n;
}

void read_short_lengths(uint16_t symbol_count, uint8_t count_bits, bool with_zero_run) {
    uint8_t* lengths = state.short_lengths;
    uint16_t n = read_length_count(count_bits, symbol_count, lengths, state.short_table, 1u << SHORT_TABLE_BITS);
    if (n == 0) return;
    uint16_t i = 0;
    while (i < n) {
        uint8_t length = static_cast<uint8_t>(take_bits(3));
        if (length == 7) {
            // Count the escape's one bits, at most the 16 at hand: the probe
            // runs out of them. The bit after them, the zero that ends the
            // run, goes with them.
            uint8_t ones = 0;
            for (uint16_t probe = state.bit_word; probe & 0x8000; probe = static_cast<uint16_t>(probe << 1)) ++ones;
            length = static_cast<uint8_t>(7 + ones);
            shift_bits(static_cast<uint8_t>(ones + 1));
        }
        lengths[i++] = length;
        if (with_zero_run && i == 3) i = static_cast<uint16_t>(i + take_bits(2));
    }
    build_code_table(symbol_count, lengths, SHORT_TABLE_BITS, state.short_table);
}

void read_litlen_lengths() {
    uint8_t* lengths = state.litlen_lengths;
    uint16_t n = read_length_count(LITLEN_COUNT_BITS, LITLEN_SYMBOLS, lengths, state.litlen_table, 1u << LITLEN_TABLE_BITS);
    if (n == 0) return;
    uint16_t i = 0;
    while (i < n) {
        uint16_t symbol = lookup_symbol(state.short_table, SHORT_TABLE_BITS, LENLEN_SYMBOLS, state.short_lengths);
        if (symbol >= 3) {
            lengths[i++] = static_cast<uint8_t>(symbol - 2);
            continue;
        }
        uint16_t zeros = symbol == 2 ? static_cast<uint16_t>(take_bits(9) + 20)
                       : symbol == 1 ? static_cast<uint16_t>(take_bits(4) + 3)
                                     : 1;
        i = static_cast<uint16_t>(i + zeros);
        if (i > LITLEN_SYMBOLS) broken_exit();
    }
    build_code_table(LITLEN_SYMBOLS, lengths, LITLEN_TABLE_BITS, state.litlen_table);
}

// The position code replaces the length-of-lengths code in the short table:
// the latter is needed only while the literal/length lengths are read.
void read_block_header() {
    state.block_counter = static_cast<uint16_t>(take_bits(16) - 1);
    read_short_lengths(LENLEN_SYMBOLS, LENLEN_COUNT_BITS, true);
    read_litlen_lengths();
    read_short_lengths(state.pos_symbols, state.pos_count_bits, false);
#if KIV_FAST
    build_fast_tables();
#endif
}
