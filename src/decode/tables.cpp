// Canonical prefix codes from code lengths.
//
// Codes are handed out shortest first and, within one length, in symbol
// order, each code the previous one plus one at its own length. A direct
// table indexed by the stream's top table_bits bits holds every code of at
// most that many bits, repeated over all the entries it prefixes. A longer
// code hangs in a binary tree below the entry of its first table_bits bits:
// 12 + 4 or 8 + 8 bits, so every code of up to 16 bits decodes from the 16
// bits that the bit reader always holds.
//
// Table entries and links hold symbols below symbol_count and node numbers
// from 2 * symbol_count up; node n keeps its links at n / 2. One compare
// tells the two apart, and the nodes of all tables share one pair of link
// arrays: the literal/length tree uses indices from 510 up, the short trees
// from 14, 17 or 19 up to at most 43, and the two short codes of a block are
// never needed at the same time.
//
// Nothing is validated. Unused code space decodes as symbol 0, codes beyond
// the code space are dropped at the carry, lengths above 16 get no code.
#include "core/messages.h"
#include "decode/decode_internal.h"

// Sets count table entries from p on to value. Clearing a table, filling
// the run of entries that a short code covers and filling a single-symbol
// table are all this one loop.
void fill_words(uint16_t* p, uint16_t count, uint16_t value) {
    while (count-- != 0) *p++ = value;
}

// The running code is left-aligned in 16 bits and a code of length L adds
// step = 2^(16 - L) to it. Every code so far was a multiple of the current
// step, so the sum carries out of 16 bits only by reaching 65,536 exactly:
// the code space is full when the running code wraps to 0. A code covers
// step >> shift direct entries, none when it is longer than table_bits.
// Every quantity is 16 bits wide.
void build_code_table(uint16_t symbol_count, const uint8_t* lengths, uint8_t table_bits, uint16_t* table) {
    state.next_node = static_cast<uint16_t>(2 * symbol_count);
    uint8_t shift = static_cast<uint8_t>(16 - table_bits);
    uint16_t first_tree_bit = static_cast<uint16_t>(0x8000u >> table_bits);
    fill_words(table, static_cast<uint16_t>(1u << table_bits), 0);

    uint16_t code = 0;
    uint8_t length = 1;
    for (uint16_t step = 0x8000; step != 0; step = static_cast<uint16_t>(step >> 1), ++length) {
        for (uint16_t symbol = 0; symbol < symbol_count; ++symbol) {
            if (lengths[symbol] != length) continue;
            uint16_t* slot = table + (code >> shift);
            uint16_t run = static_cast<uint16_t>(step >> shift);
            if (run != 0) {
                fill_words(slot, run, symbol);
            } else {
                // The code's bits below the index pick the way down, from
                // the one just below it to the code's last bit, whose weight
                // is the step. Codes come in increasing order, so no later
                // code passes through a slot that already holds a symbol: a
                // slot of 0 is free even though 0 is also a symbol.
                for (uint16_t bit = first_tree_bit; bit >= step; bit = static_cast<uint16_t>(bit >> 1)) {
                    uint16_t node = *slot;
                    if (node == 0) {
                        node = state.next_node;
                        state.next_node = static_cast<uint16_t>(node + 2);
                        state.left_links[node / 2] = 0;
                        state.right_links[node / 2] = 0;
                        *slot = node;
                    }
                    slot = (code & bit) ? &state.right_links[node / 2] : &state.left_links[node / 2];
                }
                *slot = symbol;
            }
            code = static_cast<uint16_t>(code + step);
            if (code == 0) return;
        }
    }
}

// Decodes one symbol and consumes its code length. A value at or above
// symbol_count but below 2 * symbol_count is neither a symbol nor a node: it
// comes only from a single-symbol table whose symbol is out of range, and the
// stream is broken. Trees of a built table end within the 16 bits at hand.
uint16_t lookup_symbol(const uint16_t* table, uint8_t table_bits, uint16_t symbol_count, const uint8_t* lengths) {
    uint16_t word = state.bit_word;
    uint16_t value = table[word >> (16 - table_bits)];
    if (value >= symbol_count) {
        if (value < static_cast<uint16_t>(2 * symbol_count)) broken_exit();
        uint16_t walk = static_cast<uint16_t>(word << table_bits);
        do {
            value = (walk & 0x8000) ? state.right_links[value / 2] : state.left_links[value / 2];
            walk = static_cast<uint16_t>(walk << 1);
        } while (value >= symbol_count);
    }
    shift_bits(lengths[value]);
    return value;
}
