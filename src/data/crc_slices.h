// CRC-16/ARC over whole runs by tables passed in (crc_slices.cpp): pure
// routines, no state of their own, for the core's flat hosts (crc_fast.h
// holds their tables) and for mksfx.
#ifndef KIV_CRC_SLICES_H
#define KIV_CRC_SLICES_H

#include <stdint.h>

// Table k holds the CRC of byte i followed by k zero bytes; table 0 is the
// byte-wise table. Where the processor multiplies without carries, the
// run is folded by the two constants instead.
struct CrcTables {
    uint16_t slice[16][256];
    uint64_t fold_low, fold_high;  // x^191 and x^127 mod G, as 64-bit reflected halves
    bool clmul;
};

// The byte-wise table: entry i is the CRC of the single byte i. Inline, so
// that every build of the core keeps its own copy of the loop.
inline void fill_crc_table(uint16_t* table) {
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t value = i;
        for (uint8_t bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xA001 : value >> 1;
        table[i] = value;
    }
}

// Fills *t from the byte-wise table.
void fill_crc_tables(CrcTables* t, const uint16_t* bytewise);

// The CRC after count bytes from p, from crc on, by the tables t: the same
// as the byte-wise update on each byte in turn.
uint16_t crc_run(const CrcTables& t, uint16_t crc, const uint8_t* p, uint16_t count);

#endif
