// Member data: the input reader, the output writer, the stored copy, CRC-16.
#ifndef KIV_DATA_H
#define KIV_DATA_H

#include "core/state.h"
// The host's window, by include path: platform/flat/window.h on the flat
// hosts, platform/dos/window.h (a segment of its own) on MS-DOS.
#include "window.h"

void build_crc_table();

// CRC-16/ARC, reflected polynomial 0xA001, initial value 0, no final xor.
inline uint16_t crc_update(uint16_t crc, uint8_t byte) {
    return state.crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Empties the input reader, so that the member's first byte starts a fill.
inline void reset_input() { state.input_index = 0xFFFF; }

// Takes up to most off one of the header's 32-bit sizes (used in place as a
// count of what is left) and returns what it took: most, or all that was
// left. Every consumer of a size moves in 16-bit steps; this is the one
// place that does 32-bit arithmetic on them.
uint16_t take_part(unaligned_u32& left, uint16_t most);

void fill_input();

// The next byte of the member's packed data; past its end, whatever the
// buffer still holds. The common path is one compare, one load, one add.
inline uint8_t next_byte() {
    if (state.input_index >= INPUT_BUFFER_SIZE) fill_input();
    return state.input_buffer[state.input_index++];
}

// Writes window bytes start .. start + count - 1 to the output handle, adds
// them to the running CRC and, for a file, prints a progress dot.
void write_out(uint16_t start, uint16_t count);

// Extracts the current stored member through the window.
void copy_stored();

#endif
