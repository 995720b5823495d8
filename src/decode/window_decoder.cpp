// Window decoder.
//
// Literals and matches go into the 64 KB window, a ring addressed by a 16-bit
// offset: every wrap is free and no store or copy tests a bound. Output goes
// out in cycles of 32,768 bytes, one half of the window each. A cycle ends
// when its quota is met; a match may run up to 255 bytes past it. Those bytes
// already stand at the start of the other half and lead the next cycle's run,
// which has that many fewer to produce. A half is written when its cycle
// ends, before the cycle after next comes back to it, so the ring always
// holds the last 65,536 bytes: as far back as a method 6 match can reach.
//
// Position symbols: 0 and 1 are distances 1 and 2; symbol j from 2 up is a
// (j - 1)-bit number with its leading 1 implied, so the largest symbol, 13 for
// methods 4 and 5 and 16 for method 6, reaches 8,192 or 65,536 bytes back.
#include "data/data.h"
#include "decode/decode_internal.h"
#if KIV_FAST
#include "decode/fast_decoder.h"
#endif

enum : uint16_t { CYCLE = 32768 };

uint16_t decode_literal_length() {
    if (state.block_counter == 0)
        read_block_header();
    else
        --state.block_counter;
    return lookup_symbol(state.litlen_table, LITLEN_TABLE_BITS, LITLEN_SYMBOLS, state.litlen_lengths);
}

uint16_t decode_position() {
    uint16_t j = lookup_symbol(state.short_table, SHORT_TABLE_BITS, state.pos_symbols, state.short_lengths);
    if (j < 2) return j;
    uint8_t extra = static_cast<uint8_t>(j - 1);
    return static_cast<uint16_t>((1u << extra) + take_bits(extra));
}

void decode_member(uint16_t method) {
    state.pos_symbols = pos_symbols(method);
    state.pos_count_bits = pos_count_bits(method);
    state.block_counter = 0;
    state.bit_word = 0;
    state.reserve = 0;
    state.reserve_count = 0;
    shift_bits(16);

    uint16_t offset = 0;
    uint16_t overshoot = 0;
    for (;;) {
        // The run of this cycle is `limit` bytes: a whole half, or, in the
        // member's last cycle, what is left of the member. When no more than
        // the overshoot is left, those bytes, which a last match carried
        // across the half's end, are all there is still to go out. A broken
        // stream whose last match runs past the original size ends there,
        // and the member fails as a CRC mismatch does, whatever the CRC of
        // the bytes it had until then: the stream is corrupt.
        uint16_t limit = take_part(original_size(), CYCLE);
        if (limit <= overshoot) {
            write_out(static_cast<uint16_t>(offset - overshoot), limit);
            state.overrun = limit < overshoot;
            return;
        }
        uint16_t quota = static_cast<uint16_t>(limit - overshoot);
        uint16_t flush_start = offset & 0x8000;

        // A literal counts as one byte against the quota, a match as its
        // length; whatever a match runs past the quota is the overshoot.
        for (;;) {
#if KIV_FAST
#if KIV_DECODE_SWITCH
            if (!decode_exact_only)
#endif
                decode_fast(offset, quota);
#endif
            uint16_t symbol = decode_literal_length();
            uint16_t length = 1;
            if (symbol < LITERAL_SYMBOLS) {
                *window_at(offset++) = static_cast<uint8_t>(symbol);
            } else {
                length = symbol_length(symbol);
                uint16_t from = static_cast<uint16_t>(offset - decode_position() - 1);
                // Byte by byte, in increasing order: a match closer than its
                // own length repeats the bytes it has just produced.
                for (uint16_t k = length; k != 0; --k) *window_at(offset++) = *window_at(from++);
            }
            if (length >= quota) {
                overshoot = static_cast<uint16_t>(length - quota);
                break;
            }
            quota = static_cast<uint16_t>(quota - length);
        }

        // The run is the cycle's limit exactly: the overshoot bytes after it
        // lead the next run.
        write_out(flush_start, limit);
    }
}
