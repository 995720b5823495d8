// The 64 KB window on flat-memory hosts: a plain array. Offsets are 16-bit, so
// every index the core computes already lies inside it.
#ifndef KIV_FLAT_WINDOW_H
#define KIV_FLAT_WINDOW_H

#include <stdint.h>

typedef uint8_t window_byte;
extern window_byte window_bytes[65536];

inline window_byte* window_at(uint16_t offset) { return &window_bytes[offset]; }

#endif
