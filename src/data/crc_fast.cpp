// CRC-16 over whole runs, for the flat hosts: the core's own tables, filled
// from its byte-wise table at start-up, for the routines of crc_slices.cpp.
#include "data/crc_fast.h"

#include "data/crc_slices.h"
#include "data/data.h"

namespace {

CrcTables crc_tables;

}  // namespace

void build_crc_slices() { fill_crc_tables(&crc_tables, state.crc_table); }

uint16_t crc_block(uint16_t crc, const uint8_t* p, uint16_t count) { return crc_run(crc_tables, crc, p, count); }
