// CRC-16 eight bytes at a time, for the flat hosts.
//
// The byte-wise update takes one table read per byte, each depending on the
// last: once the decoder is fast, that chain is a good share of the run.
// Slicing by eight breaks it. Table k holds the CRC of byte i followed by k
// zero bytes, so eight bytes fold in as eight independent reads XORed
// together: the running CRC is XORed into the first two bytes (a 16-bit CRC
// reaches no further), and byte j of the eight, followed by 7 - j more,
// goes through table 7 - j. Table 0 is the byte-wise table itself.
#include "data/crc_fast.h"

#include "data/data.h"

namespace {

uint16_t crc_slices[8][256];

}  // namespace

void build_crc_slices() {
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t value = state.crc_table[i];
        crc_slices[0][i] = value;
        for (uint8_t k = 1; k < 8; ++k) {
            value = crc_update(value, 0);
            crc_slices[k][i] = value;
        }
    }
}

uint16_t crc_block(uint16_t crc, const uint8_t* p, uint16_t count) {
    for (; count >= 8; count = static_cast<uint16_t>(count - 8), p += 8) {
        uint64_t x;
        __builtin_memcpy(&x, p, 8);
        x ^= crc;
        crc = static_cast<uint16_t>(crc_slices[7][x & 0xFF] ^ crc_slices[6][(x >> 8) & 0xFF] ^
                                    crc_slices[5][(x >> 16) & 0xFF] ^ crc_slices[4][(x >> 24) & 0xFF] ^
                                    crc_slices[3][(x >> 32) & 0xFF] ^ crc_slices[2][(x >> 40) & 0xFF] ^
                                    crc_slices[1][(x >> 48) & 0xFF] ^ crc_slices[0][x >> 56]);
    }
    while (count-- != 0) crc = crc_update(crc, *p++);
    return crc;
}
