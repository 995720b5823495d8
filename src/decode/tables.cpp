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
#include "decode.h"
#include "stub.h"

void build_code_table(uint16_t symbol_count, const uint8_t* lengths, uint8_t table_bits, uint16_t* table) {
    sfx.next_node = static_cast<uint16_t>(2 * symbol_count);
    uint16_t entries = static_cast<uint16_t>(1u << table_bits);
    for (uint16_t i = 0; i < entries; ++i) table[i] = 0;

    uint32_t code = 0;  // left-aligned in 16 bits; bit 16 is the carry
    for (uint8_t length = 1; length <= 16; ++length) {
        for (uint16_t symbol = 0; symbol < symbol_count; ++symbol) {
            if (lengths[symbol] != length) continue;
            uint16_t index = static_cast<uint16_t>(code >> (16 - table_bits));
            if (length <= table_bits) {
                uint16_t* entry = table + index;
                for (uint16_t k = static_cast<uint16_t>(1u << (table_bits - length)); k != 0; --k) *entry++ = symbol;
            } else {
                // Codes come in increasing order, so no later code passes
                // through a slot that already holds a symbol: a slot of 0 is
                // free even though 0 is also a symbol.
                uint16_t* slot = table + index;
                uint16_t path = static_cast<uint16_t>(code << table_bits);
                for (uint8_t depth = static_cast<uint8_t>(length - table_bits); depth != 0; --depth) {
                    if (*slot == 0) {
                        uint16_t node = sfx.next_node;
                        sfx.left_links[node / 2] = 0;
                        sfx.right_links[node / 2] = 0;
                        *slot = node;
                        sfx.next_node = static_cast<uint16_t>(node + 2);
                    }
                    uint16_t node = *slot;
                    slot = (path & 0x8000) ? &sfx.right_links[node / 2] : &sfx.left_links[node / 2];
                    path = static_cast<uint16_t>(path << 1);
                }
                *slot = symbol;
            }
            code += 1u << (16 - length);
            if (code >> 16) return;
        }
    }
}

// Decodes one symbol and consumes its code length. A value at or above
// symbol_count but below 2 * symbol_count is neither a symbol nor a node: it
// comes only from a single-symbol table whose symbol is out of range, and the
// stream is broken. Trees of a built table end within the 16 bits at hand.
uint16_t lookup_symbol(const uint16_t* table, uint8_t table_bits, uint16_t symbol_count, const uint8_t* lengths) {
    uint16_t word = sfx.bit_word;
    uint16_t value = table[word >> (16 - table_bits)];
    if (value >= symbol_count) {
        if (value < 2 * symbol_count) error_exit(broken_text);
        uint16_t walk = static_cast<uint16_t>(word << table_bits);
        do {
            value = (walk & 0x8000) ? sfx.right_links[value / 2] : sfx.left_links[value / 2];
            walk = static_cast<uint16_t>(walk << 1);
        } while (value >= symbol_count);
    }
    shift_bits(lengths[value]);
    return value;
}
