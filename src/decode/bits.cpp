// Bit reader.
//
// The packed data is one bit stream, each byte most significant bit first.
// The next 16 bits are always at hand in bit_word, so a table can be indexed
// by its top bits before the length of the code there is known; the bits
// after them wait top-aligned in the reserve byte. Bytes are fetched one at a
// time and only when a shift needs them: the look-ahead never exceeds 16 + 7
// bits, and a sound stream is read exactly two bytes past its end.
#include "data.h"
#include "decode.h"

// Consumes the top n bits of bit_word and shifts the next n stream bits in.
// Serves any n: callers pass code lengths (0 to 16, more in a broken block)
// and 17 for the longest length escape.
void shift_bits(uint8_t n) {
    uint16_t word = sfx.bit_word;
    uint8_t reserve = sfx.reserve;
    uint8_t count = sfx.reserve_count;
    if (n <= count) {
        // A shift of an 8-bit value by 8 must give 0; the int promotion does.
        word = static_cast<uint16_t>((word << n) | (reserve >> (8 - n)));
        reserve = static_cast<uint8_t>(reserve << n);
        count = static_cast<uint8_t>(count - n);
    } else {
        word = static_cast<uint16_t>((word << count) | (reserve >> (8 - count)));
        n = static_cast<uint8_t>(n - count);
        for (;;) {
            uint8_t b = next_byte();
            if (n <= 8) {
                word = static_cast<uint16_t>((word << n) | (b >> (8 - n)));
                reserve = static_cast<uint8_t>(b << n);
                count = static_cast<uint8_t>(8 - n);
                break;
            }
            word = static_cast<uint16_t>((word << 8) | b);
            n = static_cast<uint8_t>(n - 8);
        }
    }
    sfx.bit_word = word;
    sfx.reserve = reserve;
    sfx.reserve_count = count;
}

// The next n bits (1 to 16) as a number, first bit highest.
uint16_t take_bits(uint8_t n) {
    uint16_t word = sfx.bit_word;
    shift_bits(n);
    return static_cast<uint16_t>(word >> (16 - n));
}
