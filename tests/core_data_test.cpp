// The input reader, the output writer and the stored copy.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/crc16.h"
#include "core_host.h"
#include "data/data.h"
#include "stub/stub.h"
#include "window.h"

using namespace fixture;

namespace {

constexpr uint8_t kMark = 0xC7;

// Fills come every 16,384 bytes and ask for what is left of the packed size,
// at most 16,384; past the packed data the buffer hands out what it held.
TEST(InputReader, FillsAreBoundedByThePackedSize) {
    for (uint32_t size : {0u, 1u, 16383u, 16384u, 16385u, 40000u}) {
        SCOPED_TRACE(size);
        Bytes data = noise(size, size + 7);
        Bytes file = data;
        file.push_back(kMark);
        open_archive(file);
        std::memset(state.input_buffer, 0xA5, INPUT_BUFFER_SIZE);
        packed_size() = size;
        reset_input();

        // Read the packed data and two bytes of look-ahead, as a sound stream does.
        size_t calls = size + 2;
        Bytes got;
        for (size_t i = 0; i < calls; ++i) got.push_back(next_byte());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        EXPECT_EQ(packed_size(), 0u);
        EXPECT_EQ(next_archive_byte(), kMark);  // never read past the packed data

        // The look-ahead bytes are what the buffer holds at their place: a
        // model of the fills says which earlier byte (or the 0xA5 it started
        // with) that is.
        Bytes model(INPUT_BUFFER_SIZE, 0xA5);
        for (size_t i = 0; i < calls; ++i) {
            if (i % 16384 == 0) {
                size_t take = std::min<size_t>(16384, size > i ? size - i : 0);
                std::copy(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + take), model.begin());
            }
            if (i >= size) { EXPECT_EQ(got[i], model[i % 16384]) << "look-ahead byte " << (i - size); }
        }
    }
}

// A fill that asks for bytes and gets fewer (the archive ends inside the
// packed data) ends the run as a broken file, at the fill that falls short.
TEST(InputReader, PackedDataCutShortIsBroken) {
    for (uint32_t size : {1u, 16384u, 16385u, 40000u}) {
        SCOPED_TRACE(size);
        open_archive(noise(size - 1, 3));
        packed_size() = size;
        reset_input();
        static size_t taken;
        taken = 0;
        int code = memhost::call([] {
            for (;;) next_byte(), ++taken;
        });
        EXPECT_EQ(code, 1);
        EXPECT_EQ(memhost::host().console, "Broken file  Error");
        // Every byte before the last fill was handed out; none of that fill.
        EXPECT_EQ(taken, (size - 1) / 16384 * 16384);
    }
}

TEST(InputReader, ResetStartsAFillAndTheBufferCarriesOver) {
    Bytes file = {1, 2, 3, 4, 5, 6};
    open_archive(file);
    packed_size() = 2;
    reset_input();
    EXPECT_EQ(state.input_index, 0xFFFF);
    EXPECT_EQ(next_byte(), 1);
    EXPECT_EQ(next_byte(), 2);
    // The next member's fill overwrites only what it reads.
    packed_size() = 1;
    reset_input();
    EXPECT_EQ(next_byte(), 3);
    EXPECT_EQ(next_byte(), 2);  // filler: the earlier fill's byte
    EXPECT_EQ(state.input_index, 2);
}

// Runs `fn` with a created OUT file as the output handle and a zero CRC;
// when fn returns, the file takes its name, as after a sound member.
int with_output(void (*fn)()) {
    create_file("OUT", true, &state.output);  // as after a yes to "Overwrite "
    memhost::host().log.clear();
    build_crc_table();
    state.crc = 0;
    int code = memhost::call(fn);
    if (code == -1) commit_file();
    return code;
}

TEST(WriteOut, CountZeroDoesNothing) {
    memhost::reset();
    state.crc = 0x1234;
    EXPECT_EQ(with_output([] {
        state.crc = 0x1234;
        write_out(100, 0);
    }), -1);
    EXPECT_EQ(state.crc, 0x1234);
    EXPECT_EQ(memhost::host().console, "");
    EXPECT_TRUE(memhost::host().writes.empty());
    EXPECT_TRUE(memhost::host().files["OUT"].data.empty());
}

TEST(WriteOut, RunAtTheWindowsEndAndStandardOutput) {
    memhost::reset();
    Bytes run = noise(32768, 3);
    std::memcpy(window_at(32768), run.data(), run.size());
    EXPECT_EQ(with_output([] { write_out(32768, 32768); }), -1);
    EXPECT_EQ(memhost::host().files["OUT"].data, run);
    EXPECT_EQ(state.crc, mksfx::crc16(run));
    EXPECT_EQ(memhost::host().console, ".");

    // Standard output: the bytes go to the console, the CRC grows, no dot.
    memhost::reset();
    std::memcpy(window_at(0), "notice", 6);
    state.output = STDOUT_HANDLE;
    state.crc = 0;
    EXPECT_EQ(memhost::call([] { write_out(0, 6); }), -1);
    EXPECT_EQ(memhost::host().console, "notice");
    EXPECT_EQ(state.crc, mksfx::crc16(bytes("notice")));
}

// The CRC that both mksfx and the core compute (one routine, over tables
// each builds) against its definition, a bit at a time: lengths around the
// 16-byte slices, the 64-byte threshold of the folded path and mksfx's
// 32 KB steps, the edges of runs of one and four lanes of 16 bytes, whole
// and in two pieces carried on through the crc argument.
TEST(Crc16, MatchesTheBitwiseDefinition) {
    auto bitwise = [](const Bytes& data) {
        uint16_t crc = 0;
        for (uint8_t byte : data) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
        return crc;
    };
    EXPECT_EQ(mksfx::crc16(bytes("123456789")), 0xBB3D);
    for (size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 143, 191, 192, 193, 255, 256, 1000, 32767, 32768,
                        32769, 100003}) {
        SCOPED_TRACE(size);
        const Bytes data = noise(size, static_cast<uint32_t>(size) + 7);
        const uint16_t expected = bitwise(data);
        EXPECT_EQ(mksfx::crc16(data), expected);
        const size_t half = size / 3;
        EXPECT_EQ(mksfx::crc16(data.data() + half, size - half, mksfx::crc16(data.data(), half)), expected);
    }
}

// A short write ends the run; the exit removes the unfinished file and an
// older OUT keeps its bytes.
TEST(WriteOut, ShortWriteFailsAndLeavesTheOldFile) {
    memhost::reset();
    memhost::host().files["OUT"].data = bytes("old");
    memhost::host().write_budget = 10;
    EXPECT_EQ(with_output([] { write_out(0, 11); }), 1);
    auto& h = memhost::host();
    EXPECT_EQ(h.console, "Write Error");
    EXPECT_EQ(h.files.size(), 1u);
    EXPECT_EQ(h.files["OUT"].data, bytes("old"));
    EXPECT_EQ(h.log, std::vector<std::string>{"discard OUT"});
}

// Stored members move in chunks of 65,280 bytes through the window's start,
// one dot each; exactly the original size is taken from the archive.
TEST(CopyStored, ChunksAndDots) {
    struct {
        uint32_t size;
        std::vector<uint16_t> chunks;
    } const cases[] = {
        {0, {}},
        {1, {1}},
        {65280, {65280}},
        {65281, {65280, 1}},
        {130560, {65280, 65280}},
        {130561, {65280, 65280, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes content = noise(c.size, c.size);
        Bytes file = content;
        file.push_back(kMark);
        open_archive(file);
        original_size() = c.size;
        packed_size() = 5;  // not consulted
        EXPECT_EQ(with_output([] { copy_stored(); }), -1);
        auto& h = memhost::host();
        EXPECT_EQ(h.files["OUT"].data, content);
        EXPECT_EQ(state.crc, mksfx::crc16(content));
        EXPECT_EQ(h.console, std::string(c.chunks.size(), '.'));
        ASSERT_EQ(h.writes.size(), c.chunks.size());
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(h.writes[i].first, 0);
            EXPECT_EQ(h.writes[i].second, c.chunks[i]);
        }
        EXPECT_EQ(next_archive_byte(), kMark);
    }
}

// An archive that ends inside a stored member's data is a broken file: the
// chunk is not written, and nothing of the window's earlier bytes goes out.
TEST(CopyStored, DataCutShortIsBroken) {
    for (uint32_t size : {6u, 65285u}) {
        SCOPED_TRACE(size);
        Bytes content = noise(size, 5);
        open_archive(Bytes(content.begin(), content.end() - 3));
        original_size() = size;
        EXPECT_EQ(with_output([] { copy_stored(); }), 1);
        auto& h = memhost::host();
        EXPECT_EQ(h.console, std::string(size / 65280, '.') + "Broken file  Error");
        EXPECT_EQ(h.writes.size(), size / 65280);
    }
}

}  // namespace
