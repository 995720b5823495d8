// Decompression of methods 4, 5 and 6.
#ifndef KIV_DECODE_H
#define KIV_DECODE_H

#include "state.h"

void shift_bits(uint8_t n);
uint16_t take_bits(uint8_t n);

void fill_words(uint16_t* p, uint16_t count, uint16_t value);
void build_code_table(uint16_t symbol_count, const uint8_t* lengths, uint8_t table_bits, uint16_t* table);
uint16_t lookup_symbol(const uint16_t* table, uint8_t table_bits, uint16_t symbol_count, const uint8_t* lengths);

void read_short_lengths(uint16_t symbol_count, uint8_t count_bits, bool with_zero_run);
void read_litlen_lengths();
void read_block_header();

uint16_t decode_literal_length();
uint16_t decode_position();
void decode_member(uint16_t method);

#endif
