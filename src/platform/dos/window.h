// The 64 KB window on MS-DOS: a segment of its own, reached through GS.
//
// Start-up loads GS with the window's paragraph once, and nothing changes it
// afterwards. A window pointer is then just the 16-bit offset, zero-extended:
// the compiler addresses GS-relative memory with 32-bit offsets, so the upper
// half must stay clear, and an offset computed in 16 bits wraps from 65,535
// to 0 by itself, which is exactly the ring the decoder wants.
#ifndef KIV_DOS_WINDOW_H
#define KIV_DOS_WINDOW_H

#include <stdint.h>

typedef __attribute__((address_space(256))) uint8_t window_byte;

inline window_byte* window_at(uint16_t offset) { return (window_byte*)(uint32_t)offset; }

#endif
