// Decompression of methods 4, 5 and 6: what the driver calls.
#ifndef KIV_DECODE_H
#define KIV_DECODE_H

#include <stdint.h>

// Extracts the current member of method 4, 5 or 6 from its packed data to
// its original size, through write_out. Does not return on a broken block
// or a short write.
void decode_member(uint16_t method);

#endif
