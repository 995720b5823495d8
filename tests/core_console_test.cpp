// Console routines, the yes/no prompt, the two exits and the CRC-16.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/crc16.h"
#include "core_host.h"
#include "data/data.h"
#include "stub/stub.h"

using namespace fixture;

namespace {

struct PrintCase {
    const char* what;
    std::string text;       // the bytes from the start, zero-terminated or not
    std::string shown;      // what the console must show
    size_t stop;            // offset of the zero byte returned
};

TEST(PrintText, PrintsToTheZeroByteAndReturnsItsPosition) {
    // The explicit lengths keep the inner zeros, where a std::string built from a bare literal
    // would end. The first byte goes out before any test for zero: "\0ab\0" shows three bytes and
    // stops at offset 3.
    const PrintCase cases[] = {
        {"plain text", std::string("abc\0", 4), "abc", 3},
        {"one byte", std::string("x\0", 2), "x", 1},
        {"first byte zero is printed", std::string("\0ab\0", 4), std::string("\0ab", 3), 3},
        {"name with a zero inside", std::string("AB\0CD \0", 7), "AB", 2},
        {"empty name field leaves the blank", std::string(" \0", 2), " ", 1},
    };
    for (const auto& c : cases) {
        memhost::reset();
        const char* stop = print_text(c.text.data());
        EXPECT_EQ(memhost::host().console, c.shown) << c.what;
        EXPECT_EQ(static_cast<size_t>(stop - c.text.data()), c.stop) << c.what;
    }
}

TEST(PrintText, RenameTextRunsOnIntoTheNameField) {
    // The name field outlives this test, so its 13 bytes are put back at the end.
    char saved[13];
    std::memcpy(saved, name_field(), 13);
    memhost::reset();
    // Nine characters, the zero, XY and the literal's own terminator make 13 bytes. No zero ends
    // rename_text itself, so printing goes on into this field and must stop before XY.
    std::memcpy(name_field(), "SETUP.EXE\0XY", 13);
    print_text(rename_text);
    EXPECT_EQ(memhost::host().console, "Rename to SETUP.EXE");

    memhost::reset();
    std::memset(name_field(), 0, 13);
    name_field()[1] = 'Q';  // bytes after the first zero are ignored
    print_text(rename_text);
    EXPECT_EQ(memhost::host().console, "Rename to ");

    // A field filled to its last byte by some other tool still ends there.
    memhost::reset();
    // Thirteen letters fill the field and the literal's terminator is not copied, so the zero that
    // stops the printing has to lie directly behind the field.
    std::memcpy(name_field(), "ABCDEFGHIJKLM", 13);
    print_text(rename_text);
    EXPECT_EQ(memhost::host().console, "Rename to ABCDEFGHIJKLM");
    std::memcpy(name_field(), saved, 13);
}

TEST(Console, NewLineIsCrLf) {
    memhost::reset();
    new_line();
    EXPECT_EQ(memhost::host().console, "\r\n");
}

struct AskCase {
    const char* what;
    std::string keys;
    bool yes;
    size_t used;  // keys taken up to the answer
};

TEST(AskYesNo, AcceptsOnlyYAndNInEitherCase) {
    // A zero is skipped like other keys and the code after it is judged on its own, so "\0Y"
    // answers yes after two keys. 0x19 and 0x0E are Y and N without bit 6; 0xD9 and 0xCE are the
    // same letters with bit 7 set.
    const AskCase cases[] = {
        {"Y", "Y", true, 1},
        {"y", "y", true, 1},
        {"N", "N", false, 1},
        {"n", "n", false, 1},
        {"other keys ignored", std::string("\r 1xq\x1b", 6) + "y", true, 7},
        {"extended key: zero then its code", std::string("\0\x48\0n", 4), false, 4},
        {"extended key whose code is Y", std::string("\0Y", 2), true, 2},
        {"bit 5 folding reaches no other key", "\x19\x0e\x79", true, 3},
        {"codes with bit 7 set are other keys", "\xd9\xce\xf9\xee\x4e", false, 5},
        {"keys after the answer stay", "Nyyy", false, 1},
    };
    for (const auto& c : cases) {
        memhost::reset();
        memhost::host().keys = c.keys;
        EXPECT_EQ(ask_yes_no(), c.yes) << c.what;
        // The echo is a capital whatever case was typed, and skipped keys leave no trace.
        EXPECT_EQ(memhost::host().console, c.yes ? "[Y/N] Y " : "[Y/N] N ") << c.what;
        EXPECT_EQ(memhost::host().keys_used, c.used) << c.what;
    }
}

TEST(Exits, ErrorExitAddsTheSuffixMessageExitDoesNot) {
    struct {
        void (*fn)();
        const char* shown;
    } const cases[] = {
        {[] { error_exit(broken_text); }, "Broken file  Error"},
        {[] { error_exit(header_text); }, "Header Error"},
        {[] { error_exit(write_text); }, "Write Error"},
        {[] { message_exit(crc_text); }, "CRC Error"},
    };
    for (const auto& c : cases) {
        memhost::reset();
        // call gives -1 when the function returns, so 1 shows that the exit was taken.
        EXPECT_EQ(memhost::call(c.fn), 1) << c.shown;
        EXPECT_EQ(memhost::host().console, c.shown);
    }
}

TEST(Crc16, TableAndCheckValue) {
    build_crc_table();
    EXPECT_EQ(state.crc_table[0], 0x0000);
    EXPECT_EQ(state.crc_table[1], 0xC0C1);
    // 0x80 shifts right seven times to 1; the eighth step shifts that out and leaves the
    // polynomial 0xA001.
    EXPECT_EQ(state.crc_table[128], 0xA001);
    EXPECT_EQ(state.crc_table[255], 0x4040);
    uint16_t crc = 0;
    for (const char* p = "123456789"; *p; ++p) crc = crc_update(crc, static_cast<uint8_t>(*p));
    EXPECT_EQ(crc, 0xBB3D);
    // The builder's CRC is the same function.
    Bytes data = noise(1000);
    // Back to 0, the value the one-argument crc16 also starts from.
    crc = 0;
    for (uint8_t b : data) crc = crc_update(crc, b);
    EXPECT_EQ(crc, mksfx::crc16(data));
}

}  // namespace
