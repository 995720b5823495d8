// CRC-16 over whole runs, for the flat hosts (crc_fast.cpp).
#ifndef KIV_CRC_FAST_H
#define KIV_CRC_FAST_H

#include <stdint.h>

// Fills the slice tables from the byte-wise table; build_crc_table calls it.
void build_crc_slices();

// The CRC after count bytes from p, from crc on: the same as crc_update on
// each byte in turn.
uint16_t crc_block(uint16_t crc, const uint8_t* p, uint16_t count);

#endif
