// Compressed members of methods 4, 5 and 6, from hand-made streams, through
// the whole stub: bytes, runs, dots, messages and where the archive is left.
#include <gtest/gtest.h>

#include <cstring>

#include "core_host.h"
#include "streams.h"
#include "window.h"

using namespace fixture;
using Runs = std::vector<std::pair<uint16_t, uint16_t>>;

namespace {

struct Outcome {
    int code;
    std::string line;  // the console after the banner and the empty line
    Bytes file;        // F's bytes, if it exists
    bool exists;
    Runs runs;
};

// Extracts one member F of `method` with this packed data; the header's size
// and CRC come from `content`. `after` members follow it.
Outcome extract(int method, const Bytes& stream, const Bytes& content, std::vector<Member> after = {}) {
    std::vector<Member> members = {packed(method, "F", stream, content)};
    members.insert(members.end(), after.begin(), after.end());
    Outcome o;
    o.code = run_archive(archive(members));
    auto& h = memhost::host();
    o.line = h.console.compare(0, kStart.size(), kStart) == 0 ? h.console.substr(kStart.size()) : h.console;
    o.exists = h.files.count("F") != 0;
    if (o.exists) o.file = h.files["F"].data;
    o.runs = h.writes;
    return o;
}

std::string dots(size_t n) { return std::string(n, '.'); }

// A sound member: exit 0, the expected bytes, one dot per run.
void expect_sound(const Outcome& o, const Bytes& content, const Runs& runs) {
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.line, "F " + dots(runs.size()) + "\r\n");
    EXPECT_TRUE(o.file == content) << "file differs; sizes " << o.file.size() << " and " << content.size();
    EXPECT_EQ(o.runs, runs);
}

TEST(Decoder, SevenByteStreamOf65536Bytes) {
    BitWriter w;
    w.put(0, 16);        // 65,536 symbols
    put_single(w, 5, 0); // length-of-lengths, never used
    put_single(w, 9, 65);
    put_single(w, 5, 0);
    Bytes stream = w.finish();
    ASSERT_EQ(stream.size(), 7u);
    expect_sound(extract(6, stream, Bytes(65536, 65)), Bytes(65536, 65), {{0, 32768}, {32768, 32768}});
}

TEST(Decoder, MatchesRepeatTheirOwnBytes) {
    for (int method : {4, 5, 6}) {
        SCOPED_TRACE(method);
        Stream s(method);
        s.flat_block(6);
        s.literal('x');
        s.match(10, 1);
        s.literals(bytes("abc"));
        s.match(7, 3);
        ASSERT_EQ(s.expected(), bytes("xxxxxxxxxxxabcabcabca"));
        expect_sound(extract(method, s.bytes(), s.expected()), s.expected(), {{0, 21}});
    }
}

TEST(Decoder, EveryDistanceOfEveryMethod) {
    for (int method : {4, 5, 6}) {
        SCOPED_TRACE(method);
        unsigned longest = method == 6 ? 65536 : 8192;
        Stream s(method);
        s.flat_block(0);
        s.literals(noise(longest, 4));
        if (method == 6) s.flat_block(0);
        // Both ends of every position symbol's range.
        for (unsigned j = 0; j < pos_symbols(method); ++j) {
            unsigned low = j < 2 ? j : 1u << (j - 1), high = j < 2 ? j : (1u << j) - 1;
            s.match(3 + j, low + 1);
            s.match(200, high + 1);
        }
        size_t size = s.expected().size();
        Outcome o = extract(method, s.bytes(), s.expected());
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(o.file == s.expected());
        EXPECT_EQ(o.runs.size(), (size + 32767) / 32768);
    }
}

// The 65,536-byte reach of method 6: the source is the window offset itself.
TEST(Decoder, Method6DistanceOfTheWholeWindow) {
    Stream s(6);
    s.flat_block(0);
    Bytes first = noise(65536, 11);
    s.literals(first);
    s.flat_block(2);
    s.match(256, 65536);
    s.match(256, 65536);
    ASSERT_TRUE(std::equal(first.begin(), first.begin() + 512, s.expected().begin() + 65536));
    expect_sound(extract(6, s.bytes(), s.expected()), s.expected(), {{0, 32768}, {32768, 32768}, {0, 512}});
}

TEST(Decoder, MatchThatWrapsTheWindow) {
    Stream s(5);
    s.flat_block(65531);
    s.literals(noise(65530, 12));
    s.match(100, 8000);  // from 65,530 on: over the window's end, source far before it
    s.flat_block(3);
    s.literal(1);
    s.match(50, 60);     // source wraps too: 65,631 - 60 lies before offset 65,536
    s.literal(2);
    expect_sound(extract(5, s.bytes(), s.expected()), s.expected(), {{0, 32768}, {32768, 32768}, {0, 65682 - 65536}});
}

// Runs end at the halves' ends; bytes a match carried over lead the next run.
TEST(Decoder, RunSizes) {
    struct {
        const char* what;
        size_t literals;
        unsigned match;  // length of the last symbol, a match (0: none)
        Runs runs;
    } const cases[] = {
        {"1,000 bytes", 1000, 0, {{0, 1000}}},
        {"32,768 bytes", 32768, 0, {{0, 32768}}},
        {"32,769 ending in a literal", 32769, 0, {{0, 32768}, {32768, 1}}},
        {"32,769, last match of 226 from 32,543", 32543, 226, {{0, 32768}, {32768, 1}}},
        {"33,023, last match of 256 from 32,767", 32767, 256, {{0, 32768}, {32768, 255}}},
        {"match ending at 32,768", 32768 - 40, 40, {{0, 32768}}},
        {"65,536 bytes", 65536, 0, {{0, 32768}, {32768, 32768}}},
        {"98,304 bytes", 98304, 0, {{0, 32768}, {32768, 32768}, {0, 32768}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s(5);
        s.flat_block(0);
        Bytes lits = noise(c.literals, 5);
        for (size_t i = 0; i < lits.size(); ++i) {
            if (i && i % 65536 == 0) s.flat_block(0);
            s.literal(lits[i]);
        }
        if (c.match) s.match(c.match, 300);
        expect_sound(extract(5, s.bytes(), s.expected()), s.expected(), c.runs);
    }
}

// A match across a half's end in the middle of a member, and block headers
// falling due in the middle of cycles, change nothing in the runs.
TEST(Decoder, MatchAcrossAHalfAndBlocksInsideCycles) {
    Stream s(6);
    Bytes lits = noise(40000, 6);
    unsigned in_block = 0;
    auto next = [&] {
        if (in_block == 0) s.flat_block(in_block = 777);
        --in_block;
    };
    for (size_t i = 0; i < 32700; ++i) next(), s.literal(lits[i]);
    next(), s.match(256, 1000);  // 32,700 to 32,956
    for (size_t i = 32956; i < 40000; ++i) next(), s.literal(lits[i]);
    expect_sound(extract(6, s.bytes(), s.expected()), s.expected(), {{0, 32768}, {32768, 40000 - 32768}});
}

TEST(Decoder, BlockCountsZeroAndOne) {
    // 65,536 symbols that cost no bits, then the next block: one read too
    // early or too late would move the "B".
    BitWriter w;
    w.put(0, 16), put_single(w, 5, 0), put_single(w, 9, 'A'), put_single(w, 4, 0);
    for (uint8_t b : {'B', 'C', 'D'}) w.put(1, 16), put_single(w, 5, 0), put_single(w, 9, b), put_single(w, 4, 0);
    Bytes content(65536, 'A');
    content.insert(content.end(), {'B', 'C', 'D'});
    expect_sound(extract(5, w.finish(), content), content, {{0, 32768}, {32768, 32768}, {0, 3}});
}

TEST(Decoder, OriginalSizeZeroReadsTwoBytesAndWritesNothing) {
    for (int method : {4, 5, 6}) {
        Outcome o = extract(method, {0xFF, 0xFF}, {}, {stored("B", bytes("b"))});
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.line, "F \r\nB .\r\n");
        EXPECT_TRUE(o.exists);
        EXPECT_TRUE(o.file.empty());
    }
}

// Unused code space holds 0: a lookup there yields symbol 0 and consumes
// symbol 0's length, here none.
TEST(Decoder, IncompleteCodeDecodesAsSymbolZero) {
    Stream s(5);
    Lengths litlen(66, 0);
    litlen[65] = 1;  // code 0 for "A"; code 1 decodes as symbol 0 of length 0
    s.block(5, litlen, flat_pos(5));
    s.literal('A');
    s.w.put(1, 1);
    Bytes content = {'A', 0, 0, 0, 0};
    expect_sound(extract(5, s.bytes(), content), content, {{0, 5}});
}

TEST(Decoder, SixteenBitCodesInBothTables) {
    // Lengths 1 to 15 and two of 16: a complete code in each table.
    Lengths litlen(510, 0), pos(17, 0);
    const unsigned lit[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
    for (unsigned i = 0; i < 16; ++i) litlen[lit[i]] = static_cast<uint8_t>(i + 1);
    litlen[253 + 10] = 16;  // matches of 10
    for (unsigned j = 0; j < 17; ++j) pos[16 - j] = static_cast<uint8_t>(j < 16 ? j + 1 : 16);
    Stream s(6);
    s.block(0, litlen, pos);
    for (unsigned c : lit) s.literal(static_cast<uint8_t>(c));
    for (int i = 0; i < 40000; ++i) s.literal('a');
    for (unsigned j = 0; j < 17; ++j) s.match(10, (j < 2 ? j : 1u << (j - 1)) + 1);
    s.literal('p');
    Outcome o = extract(6, s.bytes(), s.expected());
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.file == s.expected());
}

TEST(Decoder, SingleSymbolPositionTableStillReadsExtraBits) {
    Stream s(5);
    s.flat_block(4);
    s.literals(bytes("wxyz"));
    BitWriter& w = s.w;
    // A block of two matches of 3 whose positions all use symbol 3: two
    // extra bits each, distances 5 to 8.
    Lengths litlen(510, 0);
    litlen[256] = 1, litlen[0] = 1;
    Code code(litlen);
    w.put(2, 16);
    put_short_table(w, 5, flat_lenlen(), 0);
    put_litlen_lengths(w, Code(flat_lenlen()), Lengths(litlen.begin(), litlen.begin() + 257));
    put_single(w, 4, 3);
    code.put(w, 256), w.put(0, 2);  // distance 5: before the member, window bytes
    code.put(w, 256), w.put(3, 2);  // distance 8
    // Window before the member: whatever an earlier member left; set it.
    // From offset 4, distance 5 reaches offset 65,535, which holds what an
    // earlier member left there; from offset 7, distance 8 reaches it too.
    Bytes content = bytes("wxyzqwxqwx");
    Outcome o = [&] {
        self_host(archive({packed(5, "F", s.bytes(), content)}));
        window_bytes[65535] = 'q';
        Outcome r;
        r.code = memhost::run();
        r.file = memhost::host().files["F"].data;
        return r;
    }();
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.file, content);
}

// --- Counts and broken blocks ---

struct BrokenCase {
    const char* what;
    int method;
    void (*write)(BitWriter& w, int method);
};

void lenlen_of(BitWriter& w, unsigned n) {
    w.put(n, 5);
    for (unsigned i = 0; i < n; ++i) {
        w.put(5, 3);
        if (i == 2) w.put(0, 2);
    }
}

void litlen_of(BitWriter& w, unsigned n) {  // n lengths of 9 through the flat length-of-lengths code
    Code lenlen(flat_lenlen());
    w.put(n, 9);
    for (unsigned i = 0; i < n; ++i) lenlen.put(w, 11);
}

TEST(Decoder, CountsAtTheLimitAreAcceptedOneMoreIsBroken) {
    struct {
        const char* what;
        int method;
        unsigned lenlen, litlen, pos;
        bool broken;
    } const cases[] = {
        {"length-of-lengths 19", 5, 19, 510, 14, false},
        {"length-of-lengths 20", 5, 20, 510, 14, true},
        {"length-of-lengths 31", 6, 31, 510, 17, true},
        {"literal/length 511", 5, 19, 511, 14, true},
        {"position 14, method 4", 4, 19, 510, 14, false},
        {"position 15, method 4", 4, 19, 510, 15, true},
        {"position 15, method 5", 5, 19, 510, 15, true},
        {"position 17, method 6", 6, 19, 510, 17, false},
        {"position 18, method 6", 6, 19, 510, 18, true},
        {"position 31, method 6", 6, 19, 510, 31, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        w.put(3, 16);
        lenlen_of(w, c.lenlen);
        if (c.lenlen <= 19) litlen_of(w, c.litlen);
        if (c.lenlen <= 19 && c.litlen <= 510) {
            unsigned width = pos_count_bits(c.method);
            w.put(c.pos, width);
            for (unsigned i = 0; i < c.pos; ++i) w.put(width == 4 ? 4 : 5, 3);
        }
        Code lit(Lengths(510, 9));
        for (uint8_t b : {'a', 'b', 'c'}) lit.put(w, b);
        Outcome o = extract(c.method, w.finish(), bytes("abc"), {stored("B", bytes("b"))});
        if (c.broken) {
            EXPECT_EQ(o.code, 1);
            EXPECT_EQ(o.line, "F Broken file  Error");
            EXPECT_FALSE(o.exists);  // nothing of it is left
        } else {
            EXPECT_EQ(o.code, 0);
            EXPECT_EQ(o.line, "F .\r\nB .\r\n");
            EXPECT_EQ(o.file, bytes("abc"));
        }
    }
}

// A run already written does not survive a later broken block: the file it
// went to is removed, and nothing takes the member's name.
TEST(Decoder, BrokenBlockAfterARunLeavesNothing) {
    Stream s(5);
    s.flat_block(32768);
    s.literals(noise(32768, 8));
    s.w.put(1, 16);
    lenlen_of(s.w, 25);
    Bytes content = s.expected();
    content.push_back(0);
    Outcome o = extract(5, s.bytes(), content);
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.line, "F .Broken file  Error");
    EXPECT_EQ(o.runs, (Runs{{0, 32768}}));
    EXPECT_FALSE(o.exists);
    EXPECT_EQ(memhost::host().files.size(), 1u);  // SELF.EXE alone
    EXPECT_EQ(memhost::host().log, (std::vector<std::string>{"create F", "discard F"}));
}

// A zero run may reach past the count, up to the 510th length; one that
// would write past the 510 lengths is a broken block.
TEST(Decoder, ZeroRunsAgainstTheEndOfTheLengths) {
    Code lenlen(flat_lenlen());
    struct {
        const char* what;
        unsigned count;
        unsigned before;  // lengths of 9 before the run
        unsigned run;     // zero run of symbol 2: 20 to 531
        bool broken;
    } const cases[] = {
        {"run to exactly 510", 510, 0, 510, false},
        {"run past the count, within 510", 100, 50, 300, false},
        {"run of 531 from 0", 510, 0, 531, true},
        {"run one past 510", 510, 400, 111, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        w.put(2, 16);
        put_short_table(w, 5, flat_lenlen(), 0);
        w.put(c.count, 9);
        for (unsigned i = 0; i < c.before; ++i) lenlen.put(w, 11);
        lenlen.put(w, 2), w.put(c.run - 20, 9);
        for (unsigned i = c.before + c.run; i < c.count; ++i) lenlen.put(w, 11);
        put_single(w, 4, 0);
        // Two symbols: with 9-bit codes where there are any, else symbol 0
        // for no bits.
        Bytes content;
        if (c.before) {
            Lengths l(510, 0);
            for (unsigned i = 0; i < c.before; ++i) l[i] = 9;
            Code lit(l);
            lit.put(w, 7), lit.put(w, 3);
            content = {7, 3};
        } else {
            content = {0, 0};
        }
        Outcome o = extract(5, w.finish(), content);
        EXPECT_EQ(o.code, c.broken ? 1 : 0);
        EXPECT_EQ(o.line, c.broken ? "F Broken file  Error" : "F .\r\n");
        if (!c.broken) { EXPECT_EQ(o.file, content); }
    }
}

// A single-symbol table whose symbol is out of range holds neither a symbol
// nor a node: using it is a broken block; announcing it and never using it
// is not.
TEST(Decoder, OutOfRangeSingleSymbols) {
    struct {
        const char* what;
        int method;
        unsigned lenlen;  // single symbol of the length-of-lengths table, or 99: flat table
        unsigned litlen;  // single symbol, or 999: flat lengths
        unsigned pos;     // single symbol
        bool match;       // the block's one symbol is a match of 3 at distance 1
        bool broken;
    } const cases[] = {
        {"literal/length 510 used", 5, 0, 510, 0, false, true},
        {"literal/length 511 used", 6, 0, 511, 0, false, true},
        {"length-of-lengths 19 used", 5, 19, 999, 0, false, true},
        {"length-of-lengths 31 used", 5, 31, 999, 0, false, true},
        {"length-of-lengths 25 never used", 5, 25, 'z', 0, false, false},
        {"position 15 used, method 5", 5, 99, 999, 15, true, true},
        {"position 14 used, method 4", 4, 99, 999, 14, true, true},
        {"position 17 used, method 6", 6, 99, 999, 17, true, true},
        {"position 31 used, method 6", 6, 99, 999, 31, true, true},
        {"position 15 never used", 5, 99, 999, 15, false, false},
        {"position 31 never used", 6, 99, 999, 31, false, false},
        {"position 13 in range", 5, 99, 999, 13, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        w.put(0, 16);
        if (c.lenlen == 99)
            put_short_table(w, 5, flat_lenlen(), 0);
        else
            put_single(w, 5, c.lenlen);
        if (c.litlen == 999)
            put_litlen_lengths(w, Code(flat_lenlen()), flat_litlen());
        else
            put_single(w, 9, c.litlen);
        put_single(w, pos_count_bits(c.method), c.pos);
        Code lit(flat_litlen());
        Bytes content;
        if (c.litlen != 999) {
            content = Bytes(4, static_cast<uint8_t>(c.litlen));
        } else {
            lit.put(w, 'k');
            content = {'k'};
            if (c.match) {
                lit.put(w, 256);
                // Position symbol 13: 12 extra bits, distance 4,097 to 8,192.
                if (c.pos == 13) w.put(0, 12);
                content.insert(content.end(), 3, 0);  // filled below
            } else {
                lit.put(w, 'k');
                content.push_back('k');
            }
        }
        self_host(archive({packed(c.method, "F", w.finish(), content)}));
        std::memset(window_at(0) + 65536 - 8192, 0, 8192);
        int code = memhost::run();
        auto& h = memhost::host();
        if (c.broken) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(h.console, kStart + "F Broken file  Error");
        } else if (c.match) {
            // Distance 4,097 from offset 1 reaches the zeroed end of the window.
            EXPECT_EQ(code, 0);
            EXPECT_EQ(h.files["F"].data, content);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(h.console, kStart + "F .\r\n");
            EXPECT_EQ(h.files["F"].data, content);
        }
    }
}

// A broken last match that runs past the original size ends the member
// there: the bytes up to the size go out, and the member fails as a CRC
// mismatch does although the CRC of those bytes matches. The stream is
// corrupt; a CRC over its first bytes would pass one damaged member in
// 65,536. A last match that ends right at the size is sound.
TEST(Decoder, LastMatchPastTheOriginalSize) {
    struct {
        const char* what;
        size_t literals;
        size_t size;
        Runs runs;
        bool sound;
    } const cases[] = {
        {"inside one cycle", 5, 10, {{0, 10}}, false},
        {"past a half's end", 32760, 32770, {{0, 32768}, {32768, 2}}, false},
        {"just after a full half", 32768, 32769, {{0, 32768}, {32768, 1}}, false},
        {"one byte past the size", 32760, 33015, {{0, 32768}, {32768, 247}}, false},
        {"ending at the size across a half", 32760, 33016, {{0, 32768}, {32768, 248}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s(5);
        s.flat_block(0);
        s.literals(noise(c.literals, 13));
        s.match(256, 1);
        Bytes content(s.expected().begin(), s.expected().begin() + static_cast<long>(c.size));
        Outcome o = extract(5, s.bytes(), content, {stored("B", bytes("b"))});
        Runs runs = c.runs;
        if (c.sound) {
            runs.emplace_back(0, 1);  // B's
            EXPECT_EQ(o.code, 0);
            EXPECT_TRUE(o.file == content);
        } else {
            EXPECT_EQ(o.code, 1);
            EXPECT_EQ(o.line, "F " + dots(c.runs.size()) + "CRC Error");
            EXPECT_FALSE(o.exists);
        }
        EXPECT_EQ(o.runs, runs);
    }
}

// --- Where a compressed member leaves the archive ---

// Pads a sound stream with junk to `size` bytes of packed data.
Bytes padded(Bytes stream, size_t size) {
    Bytes junk = noise(size - stream.size(), 77);
    stream.insert(stream.end(), junk.begin(), junk.end());
    return stream;
}

TEST(Decoder, NextHeaderFollowsThePackedData) {
    // Junk after the stream inside the last fill does no harm.
    for (size_t packed_size : {16383u, 16384u, 32767u, 32768u}) {
        SCOPED_TRACE(packed_size);
        Stream s(5);
        s.flat_block(0);
        s.literals(noise(packed_size * 8 / 9 - 400, 21));
        Bytes stream = padded(s.bytes(), packed_size);
        Outcome o = extract(5, stream, s.expected(), {stored("B", bytes("b"))});
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(o.file == s.expected());
        EXPECT_EQ(o.line.substr(o.line.size() - 7), "\r\nB .\r\n");
    }
    // A stream that ends exactly at the packed data's last byte: its
    // look-ahead takes filler, and a last fill of one byte is still made.
    for (size_t total : {16383u, 16384u, 16385u, 32769u}) {
        SCOPED_TRACE(total);
        Stream s(5);
        Lengths lengths(510, 0);
        lengths['a'] = 8, lengths['b'] = 8, lengths['c'] = 7;
        s.block(0, lengths, flat_pos(5));
        // 7-bit literals until the stream is byte-aligned, then 8-bit ones.
        while (s.w.bit_count() % 8) s.literal('c');
        for (size_t i = s.bytes().size(); i < total; ++i) s.literal(i % 3 ? 'a' : 'b');
        ASSERT_EQ(s.bytes().size(), total);
        Outcome o = extract(5, s.bytes(), s.expected(), {stored("B", bytes("b"))});
        EXPECT_EQ(o.code, 0);
        EXPECT_TRUE(o.file == s.expected());
        EXPECT_EQ(o.line.substr(o.line.size() - 7), "\r\nB .\r\n");
    }
}

// A member that is complete before the call that would make its last fill
// leaves the archive inside its packed data, and the next header is read
// from there.
TEST(Decoder, MemberEndingBeforeItsLastFill) {
    Stream s(5);
    s.flat_block(3);
    s.literals(bytes("abc"));
    Bytes stream = padded(s.bytes(), 16384);
    Bytes inner = stored("IN", bytes("in")).header.encode();
    stream.insert(stream.end(), inner.begin(), inner.end());
    stream.insert(stream.end(), {'i', 'n', 0});
    stream.resize(20000, 0x55);
    Outcome o = extract(5, stream, bytes("abc"));
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.line, "F .\r\nIN .\r\n");
    EXPECT_EQ(o.file, bytes("abc"));
}

// Packed size 0: nothing is read, the next header follows the header
// directly, and the member decodes what the input buffer still holds: here
// the stream of the member before it.
TEST(Decoder, PackedSizeZeroDecodesFiller) {
    BitWriter w;
    w.put(0, 16), put_single(w, 5, 0), put_single(w, 9, 'R'), put_single(w, 4, 0);
    Bytes stream = w.finish();
    Bytes arc = archive({packed(5, "A", stream, bytes("RR")), packed(5, "F", {}, bytes("RRRRR")), stored("B", bytes("b"))});
    EXPECT_EQ(run_archive(arc), 0);
    auto& h = memhost::host();
    EXPECT_EQ(h.console, kStart + "A .\r\nF .\r\nB .\r\n");
    EXPECT_EQ(h.files["F"].data, bytes("RRRRR"));
}

}  // namespace

namespace {

// Broken data of any kind ends in one of the messages or in a file of
// exactly the original size, never in a crash or a hang: random streams,
// and sound streams with one bit flipped (which get past the block header
// far more often).
TEST(Decoder, BrokenStreamsEndCleanly) {
    Stream sound(6);
    sound.flat_block(0);
    sound.literals(noise(300, 31));
    for (unsigned d = 1; d < 40000; d = d * 3 + 1) sound.match(3 + d % 250, std::min<unsigned>(d, 300));
    Bytes good = sound.bytes();
    for (int method : {4, 5, 6}) {
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            Bytes stream = seed % 2 ? noise(40 + seed * 7, seed) : good;
            if (seed % 2 == 0) stream[(seed * 7919) % stream.size()] ^= static_cast<uint8_t>(1u << (seed % 8));
            Bytes content(3000 + seed * 101, 0);
            Outcome o = extract(method, stream, content);
            bool message = o.line == "F Broken file  Error" || (o.line.size() >= 11 && o.line.substr(o.line.size() - 9) == "CRC Error");
            bool done = o.code == 0 && o.file.size() == content.size();
            EXPECT_TRUE((o.code == 1 && message) || done) << "method " << method << " seed " << seed << ": " << o.line;
            if (o.code == 1 && o.exists) { EXPECT_LE(o.file.size(), content.size()); }
        }
    }
}

}  // namespace
