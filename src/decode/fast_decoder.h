// The window decoder's fast path, for hosts with a flat 64 KB window.
//
// decode_member runs it before each symbol it decodes; it decodes as many
// symbols as it safely can and hands back to the exact routine, which then
// decodes the next symbol itself: the fast path never reads a block header,
// never makes a fill, never ends a cycle. Both leave exactly the same state
// behind them.
#ifndef KIV_FAST_DECODER_H
#define KIV_FAST_DECODER_H

#include "core/state.h"

enum : uint16_t {
    // The fast path decodes a symbol only while the cycle still has more to
    // produce than the longest match and the 16 bytes a match copy may run
    // past its end: no symbol of its own can then end the cycle, and every
    // store stays inside the window array.
    FAST_MIN_QUOTA = 256 + 16,
    // Its refill loads 8 bytes at a time and may load up to 7 bytes before
    // it looks again; it stops 16 bytes before the input buffer's end, so it
    // reads only bytes of the current fill, and the exact reader makes the
    // next fill at exactly the same byte.
    FAST_INPUT_MARGIN = 16,
};

// Builds the fast tables from the block's code lengths and exact tables
// just read; the block header reader calls it last.
void build_fast_tables();

// Decodes symbols of the current block at the window offset while the
// bounds above hold; offset and quota come back advanced past them.
void decode_fast(uint16_t& offset, uint16_t& quota);

#if KIV_DECODE_SWITCH
// Hosted builds only: when set, decode_member runs the exact routine alone,
// the reference that the differential tests hold the fast path to; and
// decode_fast_bytes counts the bytes the fast path produced, so that those
// tests can tell that it ran.
extern bool decode_exact_only;
extern uint64_t decode_fast_bytes;
#endif

#endif
