// The decoder's own routines, shared between its files and reached by the
// tests one at a time. Nothing outside src/decode but the tests includes
// this header: the driver sees decode_member alone (decode.h).
#ifndef KIV_DECODE_INTERNAL_H
#define KIV_DECODE_INTERNAL_H

#include "core/state.h"
#include "decode/decode.h"

// Bit reader.
void shift_bits(uint8_t n);
uint16_t take_bits(uint8_t n);

// Code tables.
void fill_words(uint16_t* p, uint16_t count, uint16_t value);
void build_code_table(uint16_t symbol_count, const uint8_t* lengths, uint8_t table_bits, uint16_t* table);
uint16_t lookup_symbol(const uint16_t* table, uint8_t table_bits, uint16_t symbol_count, const uint8_t* lengths);

// Block headers.
void read_short_lengths(uint16_t symbol_count, uint8_t count_bits, bool with_zero_run);
void read_litlen_lengths();
void read_block_header();

// Symbols.
uint16_t decode_literal_length();
uint16_t decode_position();

#endif
