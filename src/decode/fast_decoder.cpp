// The window decoder's fast path.
//
// The exact routine moves bits one byte at a time through a 16-bit word and
// walks a tree for long codes; here the bits sit in a 64-bit word refilled by
// whole 8-byte loads, and one table read gives a symbol's whole meaning at
// once (a literal byte, or a match length; a distance base and its count of
// extra bits) together with the number of bits it consumes. Matches are
// copied 8 bytes at a time where their distance allows.
//
// It runs only where no edge can be reached: the block has symbols left, the
// input buffer holds more than this stretch can take, and the cycle is far
// from its quota (fast_decoder.h). Everything at an edge (block headers,
// fills, the end of a cycle, of the packed data, of the member) is left to
// the exact routine, and at every hand-over the bit reader is put back
// exactly as the exact routine would have it after the same symbols.
//
// The fast tables give, for every possible 16 bits at the head of the
// stream, what the exact lookup gives for them, broken codes included: an
// incomplete code decodes its unused space as symbol 0 with symbol 0's own
// length, an over-subscribed one keeps the codes handed out before the code
// space ran out, lengths above 16 get no code (symbol 0 may still have such
// a length, up to 23, and consume it when the unused space of the position
// code is hit: the bit budget below allows for that). The one thing the
// fast path does not copy, and declines the whole block for instead, is a
// single-symbol table whose symbol is out of range: the exact lookup ends
// the run there, at the first symbol that uses the table.
#include "decode/fast_decoder.h"

#include "data/data.h"
#include "decode/decode_internal.h"

#if KIV_DECODE_SWITCH
bool decode_exact_only;
uint64_t decode_fast_bytes;
#endif

namespace {

// Table widths. 11 bits hold every literal/length code of a typical block
// in one read (8 KB, well inside the first-level cache beside the window's
// working set); the rare longer codes take a second read in a subtable of
// at most 5 more bits. Position codes are shorter: 9 bits, subtables of at
// most 7.
//
// Subtable space: a subtable of s bits covers one direct entry's share of
// the code space completely with leaves (codes, or pieces of the unused
// space), and a full binary tree s deep has at least s + 1 leaves. A table
// has at most symbol_count codes and at most 16 pieces of unused space, so
// the subtables hold at most (symbol_count + 16) / (s + 1) * 2^s entries
// for the widest s: 2,792 for the literal/length code, 512 for positions.
// The builder checks the bound anyway and declines the block past it.
enum : uint16_t {
    LITLEN_FAST_BITS = 11,
    LITLEN_SUB_ENTRIES = 2816,
    POS_FAST_BITS = 9,
    POS_SUB_ENTRIES = 512,
};

// An entry is 32 bits:
//   bits 0-4    bits the entry consumes (its code length: 0 to 16, or up
//               to 23 for unused position space)
//   bit 5       SUB: the entry points to a subtable
//   bit 6       LITERAL (literal/length table)
//   bits 8-11   a position's extra bits (position table); a subtable's width
//   bits 16-31  the literal byte or the match length; the distance, extra
//               bits still to be added; a subtable's first entry
enum : uint32_t {
    ENTRY_SUB = 1u << 5,
    ENTRY_LITERAL = 1u << 6,
};

struct FastTables {
    uint32_t litlen[(1u << LITLEN_FAST_BITS) + LITLEN_SUB_ENTRIES];
    uint32_t pos[(1u << POS_FAST_BITS) + POS_SUB_ENTRIES];
    bool usable;  // both tables of the current block are faithful
};

FastTables fast;

// A leaf of the code space: a code (left-aligned in 16 bits) or a piece of
// unused space, its length, and the symbol it decodes to.
struct Leaf {
    uint16_t code;
    uint8_t length;
    uint16_t symbol;
};

// Every code, in increasing order, as the exact build hands them out:
// shortest first, within a length in symbol order, up to the carry out of
// 16 bits. Unused space after the last code becomes aligned pieces that
// decode as `unused`, which is symbol 0, or for a table with no code at all
// the one value that fills the exact table. Returns the number of leaves.
uint16_t code_leaves(const uint8_t* lengths, uint16_t symbol_count, uint16_t unused, Leaf* leaves) {
    // The symbols sorted by length, in symbol order within a length: one
    // count and one placing pass instead of a pass per length.
    uint16_t start[MAX_CODE_BITS + 2] = {};
    for (uint16_t symbol = 0; symbol < symbol_count; ++symbol)
        if (lengths[symbol] - 1u < MAX_CODE_BITS) ++start[lengths[symbol] + 1];
    for (uint8_t length = 1; length <= MAX_CODE_BITS; ++length)
        start[length + 1] = static_cast<uint16_t>(start[length + 1] + start[length]);
    uint16_t sorted[LITLEN_SYMBOLS];
    for (uint16_t symbol = 0; symbol < symbol_count; ++symbol)
        if (lengths[symbol] - 1u < MAX_CODE_BITS) sorted[start[lengths[symbol]]++] = symbol;
    uint16_t coded = start[MAX_CODE_BITS];

    uint16_t n = 0;
    uint32_t code = 0;
    for (; n < coded && code < 0x10000; ++n) {
        uint16_t symbol = sorted[n];
        uint8_t length = lengths[symbol];
        leaves[n] = {static_cast<uint16_t>(code), length, symbol};
        code += 0x10000u >> length;
    }
    if (n == 0) {
        leaves[n++] = {0, 0, unused};
        return n;
    }
    while (code < 0x10000) {
        uint32_t size = code & (0u - code);  // the largest aligned piece from here
        uint8_t length = static_cast<uint8_t>(16 - __builtin_ctz(size));
        leaves[n++] = {static_cast<uint16_t>(code), length, 0};
        code += size;
    }
    return n;
}

void fill_entries(uint32_t* p, uint32_t count, uint32_t entry) {
    while (count-- != 0) *p++ = entry;
}

// Lays the leaves out in a direct table of `bits` bits with subtables
// behind it. make_entry gives a leaf's entry, or 0 when the fast path cannot
// take that leaf as it is. Returns false when a leaf is refused or the
// subtables would not fit.
template <typename MakeEntry>
bool lay_out(const Leaf* leaves, uint16_t n, uint8_t bits, uint32_t* table, uint32_t sub_entries, MakeEntry make_entry) {
    uint32_t next = 1u << bits;
    uint32_t end = next + sub_entries;
    for (uint16_t i = 0; i < n;) {
        const Leaf& leaf = leaves[i];
        uint32_t entry = make_entry(leaf.symbol);
        if (entry == 0) return false;
        uint32_t index = static_cast<uint32_t>(leaf.code) >> (16 - bits);
        if (leaf.length <= bits) {
            fill_entries(table + index, 1u << (bits - leaf.length), entry);
            ++i;
            continue;
        }
        // The leaves below one direct entry come one after another; the
        // longest decides the subtable's width.
        uint16_t group_end = i;
        uint8_t longest = 0;
        while (group_end < n && (static_cast<uint32_t>(leaves[group_end].code) >> (16 - bits)) == index) {
            if (leaves[group_end].length > longest) longest = leaves[group_end].length;
            ++group_end;
        }
        uint8_t sub_bits = static_cast<uint8_t>(longest - bits);
        if (next + (1u << sub_bits) > end) return false;
        table[index] = ENTRY_SUB | static_cast<uint32_t>(sub_bits) << 8 | next << 16;
        for (; i < group_end; ++i) {
            entry = make_entry(leaves[i].symbol);
            if (entry == 0) return false;
            uint32_t below = static_cast<uint16_t>(leaves[i].code << bits) >> (16 - sub_bits);
            fill_entries(table + next + below, 1u << (longest - leaves[i].length), entry);
        }
        next += 1u << sub_bits;
    }
    return true;
}

// The bits a symbol consumes are its length in the lengths array, as the
// exact lookup takes them (for a piece of unused space, symbol 0's length).
bool build_litlen() {
    Leaf leaves[LITLEN_SYMBOLS + 17];
    const uint8_t* lengths = state.litlen_lengths;
    uint16_t n = code_leaves(lengths, LITLEN_SYMBOLS, state.litlen_table[0], leaves);
    return lay_out(leaves, n, LITLEN_FAST_BITS, fast.litlen, LITLEN_SUB_ENTRIES, [lengths](uint16_t symbol) -> uint32_t {
        if (symbol >= LITLEN_SYMBOLS) return 0;
        uint32_t consumed = lengths[symbol];
        if (symbol < LITERAL_SYMBOLS) return ENTRY_LITERAL | consumed | static_cast<uint32_t>(symbol) << 16;
        return consumed | static_cast<uint32_t>(symbol_length(symbol)) << 16;
    });
}

bool build_pos() {
    Leaf leaves[MAX_POS_SYMBOLS + 17];
    const uint8_t* lengths = state.short_lengths;
    uint16_t count = state.pos_symbols;
    uint16_t n = code_leaves(lengths, count, state.short_table[0], leaves);
    return lay_out(leaves, n, POS_FAST_BITS, fast.pos, POS_SUB_ENTRIES, [lengths, count](uint16_t symbol) -> uint32_t {
        if (symbol >= count) return 0;
        uint32_t extra = symbol < 2 ? 0 : symbol - 1u;
        uint32_t distance = (symbol < 2 ? symbol : 1u << extra) + 1u;
        // Never 0: the distance field is at least 1.
        return lengths[symbol] | extra << 8 | distance << 16;
    });
}

inline uint64_t load_be64(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void copy8(uint8_t* to, const uint8_t* from) {
    uint64_t v;
    __builtin_memcpy(&v, from, 8);
    __builtin_memcpy(to, &v, 8);
}

// A match of `length` bytes from `distance` back, written at out in the
// window; returns where it ends. The copy reads bytes already final and
// writes exactly `length` bytes: a wide copy may run up to 15 bytes past
// the end, over bytes that a match of nearly 65,536 back may still need,
// so those are put back afterwards. Always inlined: it is the loop's
// hot path.
__attribute__((always_inline)) inline uint8_t* copy_match(uint8_t* const window, uint8_t* out, uint32_t distance,
                                                          uint32_t length) {
    uint32_t here = static_cast<uint32_t>(out - window);
    uint32_t from = (here - distance) & 0xFFFF;
    const uint8_t* src = window + from;
    uint8_t* const end = out + length;
    if (from + length + 16 > 0x10000 || (distance < 8 && distance != 1)) {
        // The source runs over the window's end, or the match repeats
        // a short pattern: byte by byte, as the exact routine does.
        do {
            *out++ = window[from];
            from = (from + 1) & 0xFFFF;
        } while (out != end);
        return end;
    }
    uint8_t saved[16];
    __builtin_memcpy(saved, end, 16);
    if (distance == 1) {
        uint64_t v = 0x0101010101010101ull * *src;
        do {
            __builtin_memcpy(out, &v, 8);
            __builtin_memcpy(out + 8, &v, 8);
            out += 16;
        } while (out < end);
    } else {
        // 8 bytes back or more: each 8-byte load reads bytes written
        // before it.
        do {
            copy8(out, src);
            copy8(out + 8, src + 8);
            out += 16;
            src += 16;
        } while (out < end);
    }
    __builtin_memcpy(end, saved, 16);
    return end;
}

}  // namespace

// After read_block_header, the short table holds the position code (or its
// single symbol in every entry) and the literal/length table its code.
void build_fast_tables() {
    fast.usable = build_litlen() && build_pos();
}

// The bit buffer: the next stream bits from bit 63 down, `bits` of them
// valid (at most 63). A refill ORs the 8 bytes at `in` in below the valid
// bits and counts the whole bytes that fit; the bits of the byte that only
// partly fits are the stream's own and come in again, the same, next time.
// After a refill at least 56 bits are valid; a symbol takes at most 16 + 16
// + 15 = 47 of them, or 16 + 23 when unused position space consumes the
// length of a symbol 0 that has no code.
void decode_fast(uint16_t& offset, uint16_t& quota) {
    if (quota <= FAST_MIN_QUOTA || !fast.usable || state.block_counter == 0 ||
        state.input_index > INPUT_BUFFER_SIZE - FAST_INPUT_MARGIN)
        return;

    // The exact reader's 16-bit word and reserve are the buffer's first bits.
    uint64_t buffer = static_cast<uint64_t>(state.bit_word) << 48 | static_cast<uint64_t>(state.reserve) << 40;
    uint32_t bits = 16u + state.reserve_count;
    const uint8_t* in = state.input_buffer + state.input_index;
    const uint8_t* const in_last = state.input_buffer + INPUT_BUFFER_SIZE - FAST_INPUT_MARGIN;

    uint8_t* const window = window_at(0);
    uint8_t* out = window + offset;
    uint8_t* const out_start = out;
    // Symbols start before out_last: the quota then stays above
    // FAST_MIN_QUOTA before every symbol.
    uint8_t* const out_last = out + (quota - FAST_MIN_QUOTA);
    uint32_t left = state.block_counter;

    const uint32_t* const litlen = fast.litlen;
    const uint32_t* const pos = fast.pos;

    for (;;) {
        buffer |= load_be64(in) >> bits;
        in += (63 - bits) >> 3;
        bits |= 56;
        if (in > in_last || out >= out_last || left == 0) break;
        --left;

        uint32_t entry = litlen[buffer >> (64 - LITLEN_FAST_BITS)];
        if (entry & ENTRY_SUB)
            entry = litlen[(entry >> 16) + (buffer << LITLEN_FAST_BITS >> (64 - ((entry >> 8) & 0xF)))];
        buffer <<= entry & 0x1F;
        bits -= entry & 0x1F;
        if (entry & ENTRY_LITERAL) {
            *out++ = static_cast<uint8_t>(entry >> 16);
            continue;
        }
        uint32_t length = entry >> 16;

        entry = pos[buffer >> (64 - POS_FAST_BITS)];
        if (entry & ENTRY_SUB) entry = pos[(entry >> 16) + (buffer << POS_FAST_BITS >> (64 - ((entry >> 8) & 0xF)))];
        buffer <<= entry & 0x1F;
        uint32_t extra = (entry >> 8) & 0xF;
        uint32_t distance = (entry >> 16) + static_cast<uint32_t>(buffer >> 1 >> (63 - extra));
        buffer <<= extra;
        bits -= (entry & 0x1F) + extra;

        out = copy_match(window, out, distance, length);
    }

    // Back to the exact reader: 16 bits in its word, the rest of a partly
    // taken byte in its reserve, whole bytes not yet taken given back to
    // the input buffer.
    uint32_t reserve_count = bits & 7;
    state.bit_word = static_cast<uint16_t>(buffer >> 48);
    state.reserve = static_cast<uint8_t>((buffer >> 40) & (0xFF00u >> reserve_count));
    state.reserve_count = static_cast<uint8_t>(reserve_count);
    state.input_index = static_cast<uint16_t>(static_cast<uint32_t>(in - state.input_buffer) - (bits >> 3) + 2);
    state.block_counter = static_cast<uint16_t>(left);
    uint16_t produced = static_cast<uint16_t>(out - out_start);
#if KIV_DECODE_SWITCH
    decode_fast_bytes += produced;
#endif
    offset = static_cast<uint16_t>(offset + produced);
    quota = static_cast<uint16_t>(quota - produced);
}
