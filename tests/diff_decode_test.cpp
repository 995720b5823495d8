// The fast path against the exact decoder: the same archive through the
// whole extractor twice (twin.h), and every observable thing must agree.
// Streams from the project's compressor of every method and of sizes around
// the cycle and window sizes; the same with bits flipped, cut short, or
// replaced by noise; and hand-made blocks with broken codes (incomplete,
// over-subscribed, lengths past 16, single symbols out of range), 16-bit
// codes, and matches that reach the whole window back or wrap it.
#include <gtest/gtest.h>

#include "archive.h"
#include "compress/stream_compressor.h"
#include "data/crc_fast.h"
#include "data/data.h"
#include "streams.h"
#include "twin.h"

using namespace fixture;

namespace {

Bytes compressed(const Bytes& data, int method) {
    mksfx::CompressOptions options;
    options.method = method;
    return mksfx::compress(data.data(), data.size(), options);
}

// Member F, then a stored member T whose header must be read right after
// F's packed data.
Bytes two_members(int method, const Bytes& packed_data, const Bytes& content) {
    return archive({packed(method, "F", packed_data, content), stored("T", bytes("tail"))});
}

void expect_same(const Bytes& arc, const std::string& what) {
    twin::Result r = twin::run_both(arc);
    EXPECT_EQ(r.difference, "") << what;
}

TEST(Differential, CompressedStreamsOfEveryMethodAndSize) {
    const size_t sizes[] = {0,     1,     300,   1000,  16384, 32767, 32768, 32769, 33023,
                            65535, 65536, 65537, 98304, 98305, 131072 + 77, 300000};
    for (int method : {4, 5, 6}) {
        for (size_t size : sizes) {
            SCOPED_TRACE("method " + std::to_string(method) + ", size " + std::to_string(size));
            Bytes content = varied_data(size, static_cast<uint32_t>(size + method));
            twin::Result r = twin::run_both(two_members(method, compressed(content, method), content));
            EXPECT_EQ(r.difference, "");
            EXPECT_EQ(r.fast.code, 0);
            ASSERT_EQ(r.fast.files.count("F"), 1u);
            EXPECT_TRUE(r.fast.files["F"].data == content);
            EXPECT_TRUE(r.fast.files["T"].data == bytes("tail"));
            EXPECT_EQ(r.exact.fast_bytes, 0u);
            // Most of a large member goes through the fast path.
            if (size >= 32768) { EXPECT_GT(r.fast.fast_bytes, size * 9 / 10); }
        }
    }
}

// Several members in one archive: each starts at window offset 0 over what
// the one before left, and a method 6 member may read it back.
TEST(Differential, MembersInOneArchive) {
    std::vector<Member> members;
    for (int i = 0; i < 6; ++i) {
        int method = 4 + i % 3;
        Bytes content = varied_data(40000 + 9000 * static_cast<size_t>(i), static_cast<uint32_t>(100 + i));
        members.push_back(packed(method, "M" + std::to_string(i), compressed(content, method), content));
    }
    members.push_back(stored("S", varied_data(70000, 5)));
    twin::Result r = twin::run_both(archive(members));
    EXPECT_EQ(r.difference, "");
    EXPECT_EQ(r.fast.code, 0);
}

// Damaged streams: whatever the decoder makes of them (wrong bytes, a CRC
// error, a broken block), both routes make the same of it.
TEST(Differential, FlippedBitsCutsAndNoise) {
    uint32_t x = 12345;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    for (int method : {4, 6}) {
        for (size_t size : {40000u, 70000u}) {
            Bytes content = varied_data(size, static_cast<uint32_t>(size ^ method));
            Bytes good = compressed(content, method);
            for (int round = 0; round < 40; ++round) {
                Bytes bad = good;
                int flips = 1 + round % 3;
                for (int f = 0; f < flips; ++f) {
                    // Mostly near the start, where block headers are.
                    size_t at = round % 2 ? next() % bad.size() : next() % std::min<size_t>(bad.size(), 64);
                    bad[at] ^= static_cast<uint8_t>(1u << (next() % 8));
                }
                expect_same(two_members(method, bad, content), "flips, round " + std::to_string(round));
            }
            for (size_t cut : {good.size() / 3, good.size() / 2 + 1, good.size() - 9, good.size() - 1}) {
                Bytes part(good.begin(), good.begin() + static_cast<long>(cut));
                // Cut with the packed size kept (the archive ends inside
                // the data), and with the packed size cut too.
                Member m = packed(method, "F", part, content);
                m.header.packed_size = static_cast<uint32_t>(good.size());
                expect_same(archive({m}, false), "cut at " + std::to_string(cut));
                expect_same(two_members(method, part, content), "short at " + std::to_string(cut));
            }
        }
    }
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        int method = 4 + static_cast<int>(seed % 3);
        Bytes junk = noise(20000 + seed * 97, seed);
        // A plausible first block header: a large symbol count.
        junk[0] = 0;
        junk[1] = 0;
        expect_same(two_members(method, junk, Bytes(30000 + seed * 1111, 0)), "noise " + std::to_string(seed));
    }
}

// A block header with any code lengths, then `symbol_bits` random bits as
// the block's symbols: codes that the exact lookup reads in its own way.
Bytes block_with_lengths(int method, uint16_t count, const Lengths& litlen, const Lengths& pos, size_t symbol_bits,
                         uint32_t seed) {
    BitWriter w;
    w.put(count, 16);
    put_short_table(w, 5, flat_lenlen(), 0);
    put_litlen_lengths(w, Code(flat_lenlen()), litlen);
    put_short_table(w, pos_count_bits(method), pos);
    Bytes bits = noise(symbol_bits / 8 + 1, seed);
    for (uint8_t b : bits) w.put(b, 8);
    return w.finish();
}

TEST(Differential, BrokenAndUnusualCodes) {
    struct Case {
        const char* name;
        Lengths litlen, pos;
    };
    Lengths short_litlen(510, 0);
    for (unsigned s = 0; s < 64; ++s) short_litlen[s] = 6;  // a complete code of literals 0 to 63
    Lengths incomplete = short_litlen;
    incomplete[63] = 0;                                  // one code short
    Lengths no_zero = short_litlen;
    no_zero[0] = 0;                                      // and unused space decodes as 0 for 0 bits
    no_zero[63] = 0;
    Lengths over(510, 7);                                // 510 codes of 7 bits: only 128 fit
    Lengths deep(510, 0);
    for (unsigned s = 0; s < 510; ++s) deep[s] = s < 200 ? 8 : (s < 450 ? 12 : 16);
    Lengths matches(510, 0);
    for (unsigned s = 250; s < 510; ++s) matches[s] = 9;  // literals 250 to 255, every length
    Lengths flat_pos6(17, 5), flat_pos5(14, 4);
    Lengths pos_long(17, 0);
    for (unsigned j = 0; j < 17; ++j) pos_long[j] = static_cast<uint8_t>(j < 1 ? 1 : (j < 16 ? j + 1 : 16));
    Lengths pos_past16 = {20, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 16, 17};  // symbol 0 longer than 16
    Lengths pos_incomplete_past16 = {23, 2, 2, 3};
    Lengths pos_incomplete = {0, 2, 3, 3, 5};
    const Case cases[] = {
        {"complete", short_litlen, flat_pos6},
        {"incomplete literal code", incomplete, flat_pos6},
        {"incomplete, symbol 0 without a code", no_zero, flat_pos6},
        {"over-subscribed", over, flat_pos6},
        {"codes of 8, 12 and 16 bits", deep, pos_long},
        {"matches, 16-bit positions", matches, pos_long},
        {"matches, position symbol 0 of 20 bits", matches, pos_past16},
        {"matches, unused position space of 23 bits", matches, pos_incomplete_past16},
        {"matches, incomplete position code", matches, pos_incomplete},
    };
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            for (size_t size : {5000u, 40000u}) {
                SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", size " + std::to_string(size));
                Bytes stream = block_with_lengths(6, 0, c.litlen, c.pos, 40000 * 8, seed);
                Bytes content(size, 1);
                expect_same(two_members(6, stream, content), c.name);
            }
        }
    }
}

// Single-symbol tables, in range and out of it. A position table whose
// symbol is out of range breaks the run only at the first match; before
// it, literals decode as usual, and the fast path must have declined the
// block rather than decode them its own way.
TEST(Differential, SingleSymbolTables) {
    for (int method : {5, 6}) {
        unsigned bits = pos_count_bits(method);
        for (unsigned pos_symbol : {0u, 1u, 3u, pos_symbols(method) - 1, pos_symbols(method), (1u << bits) - 1}) {
            for (unsigned lit : {65u, 300u, 509u, 510u, 511u}) {
                SCOPED_TRACE("method " + std::to_string(method) + ", position " + std::to_string(pos_symbol) +
                             ", literal/length " + std::to_string(lit));
                BitWriter w;
                w.put(0, 16);
                put_single(w, 5, 0);
                put_single(w, 9, lit);
                put_single(w, bits, pos_symbol);
                Bytes extra = noise(4000, lit + pos_symbol);
                for (uint8_t b : extra) w.put(b, 8);
                expect_same(two_members(method, w.finish(), Bytes(50000, 65)), "single");
            }
            // Literals by a real code, then one match, with the position
            // table out of range: the run ends at the match.
            BitWriter w;
            w.put(2000, 16);
            put_short_table(w, 5, flat_lenlen(), 0);
            put_litlen_lengths(w, Code(flat_lenlen()), flat_litlen());
            put_single(w, bits, pos_symbols(method));
            for (int i = 0; i < 1500; ++i) w.put(static_cast<uint32_t>(i % 200), 9);  // literals
            w.put(300, 9);                                                          // a match
            for (int i = 0; i < 100; ++i) w.put(0, 16);
            twin::Result r = twin::run_both(two_members(method, w.finish(), Bytes(20000, 0)));
            EXPECT_EQ(r.difference, "");
            EXPECT_EQ(r.exact.code, 1);
        }
    }
}

// Matches that read what a wide copy just past them could spoil: right
// after one match, another from 65,536 - k back for every k below 16,
// whose source is the bytes just past the first match's end. And matches
// whose source or destination wraps the window's end.
TEST(Differential, FarAndWrappingMatches) {
    Stream s(6);
    s.flat_block(0);
    s.literals(noise(65536, 9));
    s.flat_block(0);
    for (unsigned k = 0; k < 20; ++k) {
        s.match(3 + k * 13 % 254, 1 + k * 37 % 300);
        s.match(3 + k * 7 % 254, 65536 - k);
        s.literals(noise(1 + k % 5, k));
    }
    while (s.expected().size() < 65536 * 2 - 600) s.match(200, 65536 - s.expected().size() % 13);
    for (unsigned d : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u}) s.match(256, d);
    Bytes content = s.expected();
    twin::Result r = twin::run_both(two_members(6, s.bytes(), content));
    EXPECT_EQ(r.difference, "");
    EXPECT_EQ(r.fast.code, 0);
    EXPECT_TRUE(r.fast.files["F"].data == content);
    EXPECT_GT(r.fast.fast_bytes, content.size() / 2);
}

// The whole-run CRC (by folding where the processor can, else by slices)
// against the byte-wise update, over every length up to a few hundred, the
// run sizes, any start and any CRC before.
TEST(Differential, CrcOfWholeRunsMatchesByteWise) {
    build_crc_table();
    Bytes data = noise(70000, 3);
    uint32_t x = 1;
    std::vector<uint16_t> counts;
    for (uint16_t n = 0; n <= 400; ++n) counts.push_back(n);
    for (uint16_t n : {32767, 32768, 65280}) counts.push_back(n);
    for (uint16_t count : counts) {
        x = x * 1664525u + 1013904223u;
        size_t start = (x >> 8) % (data.size() - count);
        uint16_t before = static_cast<uint16_t>(x >> 16);
        uint16_t expected = before;
        for (size_t i = 0; i < count; ++i) expected = crc_update(expected, data[start + i]);
        ASSERT_EQ(crc_block(before, data.data() + start, count), expected) << "count " << count;
    }
    EXPECT_EQ(crc_block(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xBB3D);
}

}  // namespace
