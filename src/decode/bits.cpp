// Bit reader.
//
// The packed data is one bit stream, each byte most significant bit first.
// The next 16 bits are always at hand in bit_word, so a table can be indexed
// by its top bits before the length of the code there is known; the bits
// after them wait top-aligned in the reserve byte. Bytes are fetched one at a
// time and only when a shift needs them: the look-ahead never exceeds 16 + 7
// bits, and a sound stream is read exactly two bytes past its end.
#include "data/data.h"
#include "decode/decode_internal.h"

// Consumes the top n bits of bit_word and shifts the next n stream bits in.
// Serves any n: callers pass code lengths (0 to 16, more in a broken block)
// and 17 for the longest length escape. While the reserve holds fewer bits
// than are still needed, all of it moves in and the next byte refills it;
// then the last bits move in from the reserve. No shift exceeds 8, and a
// shift of an 8-bit value by 8 gives 0 through the int promotion.
void shift_bits(uint8_t n) {
    uint16_t word = state.bit_word;
    uint8_t reserve = state.reserve;
    uint8_t count = state.reserve_count;
    while (n > count) {
        word = static_cast<uint16_t>((word << count) | (reserve >> (8 - count)));
        n = static_cast<uint8_t>(n - count);
        reserve = next_byte();
        count = 8;
    }
    state.bit_word = static_cast<uint16_t>((word << n) | (reserve >> (8 - n)));
    state.reserve = static_cast<uint8_t>(reserve << n);
    state.reserve_count = static_cast<uint8_t>(count - n);
}

// The next n bits (1 to 16) as a number, first bit highest.
uint16_t take_bits(uint8_t n) {
    uint16_t word = state.bit_word;
    shift_bits(n);
    return static_cast<uint16_t>(word >> (16 - n));
}
