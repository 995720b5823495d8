// The bit reader and the code tables, driven directly.
#include <gtest/gtest.h>

#include <cstring>

#include "core_host.h"
#include "data/data.h"
#include "decode/decode_internal.h"
#include "streams.h"

using namespace fixture;

namespace {

// The member's packed data is `data`; the bit reader is reset over it.
void start_bits(const Bytes& data) {
    Bytes file = data;
    file.resize(file.size() + 8, 0);  // room for the look-ahead
    open_archive(file);
    packed_size() = static_cast<uint32_t>(file.size());
    reset_input();
    state.bit_word = 0;
    state.reserve = 0;
    state.reserve_count = 0;
    shift_bits(16);
}

size_t fetched() { return state.input_index; }

TEST(BitReader, ResetFetchesTwoBytes) {
    start_bits({0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(state.bit_word, 0x1234);
    EXPECT_EQ(state.reserve_count, 0);
    EXPECT_EQ(fetched(), 2u);
    EXPECT_EQ(take_bits(16), 0x1234);
    EXPECT_EQ(state.bit_word, 0x5678);
    EXPECT_EQ(fetched(), 4u);
}

TEST(BitReader, SplittingDoesNotMatter) {
    start_bits({0xB4, 0x00, 0x00});
    EXPECT_EQ(take_bits(3), 5);
    EXPECT_EQ(take_bits(5), 20);
    start_bits({0xB4, 0x00, 0x00});
    EXPECT_EQ(take_bits(8), 180);
}

TEST(BitReader, ShiftOfZeroAndOfSeventeen) {
    start_bits({0xAB, 0xCD, 0xEF, 0x12, 0x34});
    shift_bits(0);
    EXPECT_EQ(state.bit_word, 0xABCD);
    EXPECT_EQ(fetched(), 2u);
    shift_bits(17);
    EXPECT_EQ(fetched(), 5u);
    EXPECT_EQ(state.reserve_count, 7);
    // 17 bits from 0xEF12 34..: the stream after 0xABCD and one more bit.
    EXPECT_EQ(state.bit_word, static_cast<uint16_t>(0xDE24));
    EXPECT_EQ(state.reserve, static_cast<uint8_t>(0x34 << 1));
}

// After k bits consumed, 2 + ceil(k / 8) bytes have been fetched and the bit
// word holds stream bits k to k + 15, whatever the shifts were.
TEST(BitReader, InvariantOverMixedShifts) {
    Bytes data = noise(4000, 9);
    start_bits(data);
    auto bit = [&](size_t i) { return i / 8 < data.size() ? (data[i / 8] >> (7 - i % 8)) & 1 : 0; };
    size_t k = 0;
    uint32_t x = 12345;
    while (k + 40 < data.size() * 8) {
        x = x * 1103515245 + 12345;
        unsigned n = (x >> 16) % 18;  // 0 to 17
        if (n >= 1 && n <= 16 && (x & 1)) {
            uint16_t want = 0;
            for (unsigned i = 0; i < n; ++i) want = static_cast<uint16_t>(want << 1 | bit(k + i));
            ASSERT_EQ(take_bits(static_cast<uint8_t>(n)), want) << k;
        } else {
            shift_bits(static_cast<uint8_t>(n));
        }
        k += n;
        uint16_t word = 0;
        for (unsigned i = 0; i < 16; ++i) word = static_cast<uint16_t>(word << 1 | bit(k + i));
        ASSERT_EQ(state.bit_word, word) << k;
        ASSERT_EQ(fetched(), 2 + (k + 7) / 8) << k;
        ASSERT_LE(state.reserve_count, 7);
    }
}

// --- Code tables ---

TEST(CodeTable, ShortCodesFillRuns) {
    Lengths lengths(19, 0);
    lengths[0] = 2, lengths[1] = 1, lengths[2] = 3, lengths[3] = 3;
    build_code_table(19, lengths.data(), 8, state.short_table);
    for (int i = 0; i < 256; ++i) {
        int want = i < 128 ? 1 : i < 192 ? 0 : i < 224 ? 2 : 3;
        ASSERT_EQ(state.short_table[i], want) << i;
    }
    EXPECT_EQ(state.next_node, 38);  // no node created
}

TEST(CodeTable, LongCodesHangInATree) {
    Lengths lengths(19, 0);
    for (int s = 0; s < 9; ++s) lengths[static_cast<size_t>(s)] = static_cast<uint8_t>(s + 1);
    lengths[9] = 9;
    build_code_table(19, lengths.data(), 8, state.short_table);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(state.short_table[i], 0);
    EXPECT_EQ(state.short_table[254], 7);
    EXPECT_EQ(state.short_table[255], 38);
    EXPECT_EQ(state.left_links[19], 8);
    EXPECT_EQ(state.right_links[19], 9);
    EXPECT_EQ(state.next_node, 40);
}

TEST(CodeTable, EdgeLengthLists) {
    Lengths zeros(510, 0);
    build_code_table(510, zeros.data(), 12, state.litlen_table);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(state.litlen_table[i], 0);

    Lengths one(19, 0);
    one[5] = 1;
    build_code_table(19, one.data(), 8, state.short_table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(state.short_table[i], i < 128 ? 5 : 0) << i;

    // 510 lengths of 8: the carry after symbol 255 ends the build.
    Lengths eights(510, 8);
    build_code_table(510, eights.data(), 12, state.litlen_table);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(state.litlen_table[i], i / 16) << i;

    // Lengths above 16 get no code and use no code space.
    Lengths big(19, 0);
    big[0] = 1, big[1] = 17, big[2] = 23, big[3] = 1;
    build_code_table(19, big.data(), 8, state.short_table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(state.short_table[i], i < 128 ? 0 : 3) << i;
}

// A complete code with lengths 1 to 15 and two of 16: every code, the 16-bit
// ones through four link steps in the 12-bit table and eight in an 8-bit one.
TEST(CodeTable, SixteenBitCodesInBothTables) {
    struct {
        uint16_t count;
        uint8_t bits;
        uint16_t* table;
    } const cases[] = {{510, 12, state.litlen_table}, {19, 8, state.short_table}, {17, 8, state.short_table}};
    for (const auto& c : cases) {
        Lengths lengths(c.count, 0);
        // Symbols spread out so that symbol order and length order differ.
        std::vector<unsigned> order;
        for (unsigned i = 0; i < 17; ++i) order.push_back((i * 7 + 3) % c.count);
        for (unsigned i = 0; i < 17; ++i) lengths[order[i]] = static_cast<uint8_t>(i < 16 ? i + 1 : 16);
        Code code(lengths);
        build_code_table(c.count, lengths.data(), c.bits, c.table);
        for (unsigned s : order) {
            uint16_t word = static_cast<uint16_t>(code.codes[s] << (16 - lengths[s]));
            std::memset(state.input_buffer, 0xFF, 16);
            state.input_index = 0;
            state.bit_word = word;
            state.reserve = 0;
            state.reserve_count = 0;
            EXPECT_EQ(lookup_symbol(c.table, c.bits, c.count, lengths.data()), s) << c.count << " length " << int(lengths[s]);
            // Exactly the code's length was consumed: ones moved in behind it.
            EXPECT_EQ(state.bit_word, static_cast<uint16_t>(0xFFFF >> (16 - lengths[s]))) << c.count << " symbol " << s;
        }
    }
}

// A table built over the leftovers of earlier builds decodes exactly as one
// built into fresh arrays.
TEST(CodeTable, RebuildIsIndependentOfEarlierBuilds) {
    Lengths lenlen(19, 0), pos(17, 0);
    for (int s = 0; s < 19; ++s) lenlen[static_cast<size_t>(s)] = static_cast<uint8_t>(s < 2 ? 2 : (s % 7) + 4);
    for (int s = 0; s < 17; ++s) pos[static_cast<size_t>(s)] = static_cast<uint8_t>(s < 15 ? s + 1 : 16);
    auto decode_all = [&] {
        std::vector<uint16_t> out;
        for (uint32_t w = 0; w < 65536; w += 7) {
            state.input_index = 0;
            state.bit_word = static_cast<uint16_t>(w);
            state.reserve_count = 0;
            out.push_back(lookup_symbol(state.short_table, 8, 17, pos.data()));
        }
        return out;
    };
    std::memset(state.left_links, 0, sizeof state.left_links);
    std::memset(state.right_links, 0, sizeof state.right_links);
    build_code_table(17, pos.data(), 8, state.short_table);
    auto fresh = decode_all();
    std::memset(state.left_links, 0xAB, sizeof state.left_links);
    build_code_table(19, lenlen.data(), 8, state.short_table);
    build_code_table(17, pos.data(), 8, state.short_table);
    EXPECT_EQ(decode_all(), fresh);
}

// --- Short lengths ---

struct ShortCase {
    const char* what;
    uint16_t symbols;
    uint8_t width;
    bool zero_run;
    Lengths fields;
    int run;        // zero-run field, or -1
    int count;      // -1: from fields and run
    Lengths want;   // the lengths set, padded with zeros
};

const ShortCase* current;

TEST(ShortLengths, FieldsEscapesAndZeroRuns) {
    const ShortCase cases[] = {
        {"escapes 7, 8, 10, 23", 14, 4, false, {7, 8, 10, 23, 6, 0}, -1, -1, {7, 8, 10, 23, 6, 0}},
        {"count 3 still reads the zero run", 19, 5, true, {1, 2, 2}, 0, 3, {1, 2, 2}},
        {"count 4 with zero run 3", 19, 5, true, {1, 2, 2}, 3, 4, {1, 2, 2, 0, 0, 0}},
        {"count 2 has no zero run", 19, 5, true, {1, 1}, -1, 2, {1, 1}},
        {"zero run inside", 19, 5, true, {2, 2, 2, 3, 3}, 2, -1, {2, 2, 2, 0, 0, 3, 3}},
        {"count at the limit, 14", 14, 4, false, Lengths(14, 4), -1, -1, Lengths(14, 4)},
        {"count at the limit, 17", 17, 5, false, Lengths(17, 5), -1, -1, Lengths(17, 5)},
    };
    for (const auto& c : cases) {
        BitWriter w;
        put_short_table(w, c.width, c.fields, c.run, c.count);
        w.put(0x2D, 6);  // a mark after the table
        start_bits(w.finish());
        std::memset(state.short_lengths, 0xEE, sizeof state.short_lengths);
        current = &c;
        ASSERT_EQ(memhost::call([] { read_short_lengths(current->symbols, current->width, current->zero_run); }), -1) << c.what;
        Lengths want = c.want;
        want.resize(c.symbols, 0);
        EXPECT_EQ(Lengths(state.short_lengths, state.short_lengths + c.symbols), want) << c.what;
        EXPECT_EQ(take_bits(6), 0x2D) << c.what;
    }
}

TEST(ShortLengths, LongestEscapeIgnoresItsLastBit) {
    for (unsigned last : {0u, 1u}) {
        BitWriter w;
        w.put(1, 4);
        w.put(7, 3);
        w.put_ones(16);
        w.put(last, 1);
        w.put(0x2D, 6);
        start_bits(w.finish());
        ASSERT_EQ(memhost::call([] { read_short_lengths(14, 4, false); }), -1);
        EXPECT_EQ(state.short_lengths[0], 23);
        EXPECT_EQ(take_bits(6), 0x2D);
    }
}

}  // namespace
