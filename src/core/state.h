// The extractor's working storage: one block of fixed layout, placed once and
// never allocated or freed. Each routine sets up the fields it owns before it
// uses them; nothing here is cleared at start-up. The 64 KB window lives
// apart from this block (see window.h), so that a 16-bit host can give it a
// segment of its own.
#ifndef KIV_STATE_H
#define KIV_STATE_H

#include <stdint.h>

#include "core/format_constants.h"
#include "platform/platform.h"

enum : uint16_t {
    INPUT_BUFFER_SIZE = 16384,  // one fill of the input reader
    HEADER_BUFFER_SIZE = 257,   // size byte, checksum, up to 255 counted bytes
    STORED_CHUNK = 65280,       // stored members move in chunks of this size

    // Direct tables: 12 bits for the literal/length code leave 4 walk bits
    // below them, 8 bits for the short codes leave 8, so every code of up to
    // 16 bits decodes from the 16 bits the bit reader holds.
    LITLEN_TABLE_BITS = 12,
    SHORT_TABLE_BITS = 8,
    // Both tables' overflow trees take their nodes from one pair of link
    // arrays: at most 2 * 510 - 1 nodes can ever be live.
    LINK_ENTRIES = 2 * LITLEN_SYMBOLS - 1,
};

// The bounds the routines count on.
// The input reader's index runs up to the buffer's size in 16 bits.
static_assert(INPUT_BUFFER_SIZE > 0 && INPUT_BUFFER_SIZE <= 0xFFFF, "the input index is 16-bit");
// A stored chunk is staged at the window's start and read with one 16-bit count.
static_assert(STORED_CHUNK > 0 && STORED_CHUNK <= 0xFFFF && STORED_CHUNK <= max_distance(6),
              "a stored chunk fits the window and a 16-bit count");
static_assert(HEADER_BUFFER_SIZE == 2 + MAX_HEADER_COUNT, "size byte, checksum and the counted bytes");
// Each table's index bits leave tree bits below them within the 16 bits
// the bit reader holds, where a longest code ends.
static_assert(MAX_CODE_BITS == 16 && int(LITLEN_TABLE_BITS) < MAX_CODE_BITS &&
                  int(SHORT_TABLE_BITS) < MAX_CODE_BITS,
              "every code decodes from the bit reader's 16 bits");
// Table entries tell symbols from node numbers (twice a link index, from
// twice the symbol count up) in 16 bits; the short trees' links start below
// the literal/length tree's.
static_assert(2 * LINK_ENTRIES <= 0xFFFF, "node numbers fit a table entry");
static_assert(MAX_POS_SYMBOLS < LITLEN_SYMBOLS && LENLEN_SYMBOLS < LITLEN_SYMBOLS,
              "the short trees' links start below the literal/length tree's");

struct State {
    uint8_t input_buffer[INPUT_BUFFER_SIZE];
    uint16_t crc_table[256];
    uint8_t header[HEADER_BUFFER_SIZE];

    // Per member.
    uint16_t method;        // 0, 4, 5 or 6
    uint16_t expected_crc;  // the header's data CRC
    uint16_t crc;           // running CRC of the bytes written
    uint8_t overrun;        // the last match ran past the original size
    uint16_t input_index;   // next byte of input_buffer; >= 16384 means empty
    handle_t archive;       // our own file, open for the whole run
    handle_t output;        // the member's file, or STDOUT_HANDLE for a notice

    // Bit reader: bit_word holds the next 16 stream bits, first one in bit 15;
    // reserve holds the reserve_count (0 to 7) bits after them, top-aligned.
    uint16_t bit_word;
    uint8_t reserve;
    uint8_t reserve_count;

    // Block and code parameters.
    uint16_t block_counter;  // symbols left in the block after the current one
    uint16_t pos_symbols;    // 14 for methods 4 and 5, 17 for method 6
    uint8_t pos_count_bits;  // 4 or 5
    uint16_t next_node;      // next free tree node while a table is built

    uint8_t litlen_lengths[LITLEN_SYMBOLS];
    uint8_t short_lengths[LENLEN_SYMBOLS];
    uint16_t litlen_table[1 << LITLEN_TABLE_BITS];
    uint16_t short_table[1 << SHORT_TABLE_BITS];
    uint16_t left_links[LINK_ENTRIES];
    uint16_t right_links[LINK_ENTRIES];
};

extern State state;

// The header's 32-bit sizes serve in place as the remaining counts of the
// input reader, the stored copy and the decoder.
typedef uint32_t __attribute__((may_alias, aligned(1))) unaligned_u32;
typedef uint16_t __attribute__((may_alias, aligned(1))) unaligned_u16;

inline unaligned_u32& packed_size() { return *reinterpret_cast<unaligned_u32*>(state.header + HDR_PACKED); }
inline unaligned_u32& original_size() { return *reinterpret_cast<unaligned_u32*>(state.header + HDR_ORIGINAL); }
inline uint16_t header_word(uint16_t offset) { return *reinterpret_cast<unaligned_u16*>(state.header + offset); }
inline char* member_name() { return reinterpret_cast<char*>(state.header + HDR_NAME); }

#endif
