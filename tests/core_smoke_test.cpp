/*
 * Runs the whole extractor on a memory-only host and compares exit code, console text and
 * extracted bytes, once for a stored member and once for a tiny compressed one.
 */
#include <gtest/gtest.h>

#include "archive.h"
#include "memhost.h"

using namespace fixture;

static int run_archive(const Bytes& arc, const std::string& keys = "") {
    memhost::reset();
    auto& h = memhost::host();
    // These 100 filler bytes stand before the archive, so archive_offset below must equal their
    // count.
    Bytes file(100, 0xEE);
    file.insert(file.end(), arc.begin(), arc.end());
    h.files["SELF.EXE"].data = file;
    h.program_path = "SELF.EXE";
    h.archive_offset = 100;
    h.keys = keys;
    return memhost::run();
}

TEST(CoreSmoke, StoredMemberExtracts) {
    Bytes content = bytes("hello, world\r\n");
    EXPECT_EQ(run_archive(archive({stored("HELLO.TXT", content)})), 0);
    auto& h = memhost::host();
    EXPECT_EQ(h.console, "Kiv's SFX 2.54 S\r\n\r\nHELLO.TXT .\r\n");
    EXPECT_EQ(h.files["HELLO.TXT"].data, content);
}

TEST(CoreSmoke, SevenByteStreamGives65536Bytes) {
    mksfx::BitWriter w;
    w.put(0, 16);                 // 65,536 symbols
    w.put(0, 5), w.put(0, 5);     // single-symbol length-of-lengths table
    w.put(0, 9), w.put(65, 9);    // every literal/length symbol is 65
    w.put(0, 5), w.put(0, 5);     // single-symbol position table
    Bytes stream = w.finish();
    // 16 + 10 + 18 + 10 = 54 bits, padded to 7 bytes; single-symbol codes take no bits per symbol,
    // so no data follows the tables.
    ASSERT_EQ(stream.size(), 7u);
    Bytes content(65536, 65);
    EXPECT_EQ(run_archive(archive({packed(6, "A.BIN", stream, content)})), 0);
    auto& h = memhost::host();
    // One dot per 32,768 bytes of output, so 65,536 bytes give two.
    EXPECT_EQ(h.console, "Kiv's SFX 2.54 S\r\n\r\nA.BIN ..\r\n");
    EXPECT_EQ(h.files["A.BIN"].data, content);
}
