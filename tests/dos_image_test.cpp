// The MS-DOS stub file as the loader and the builder see it: its executable
// header, the memory it asks for, and its name field.
#include <gtest/gtest.h>

#include "archive/member_header.h"
#include "archive/name_field.h"
#include "process.h"

namespace {

using mksfx::Bytes;

uint16_t word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

class DosImage : public ::testing::Test {
protected:
    void SetUp() override {
        exe = fixture::read_file(fixture::build_path("sfxstub.exe"));
        ASSERT_GE(exe.size(), 32u + 0x100u);
    }
    Bytes exe;
};

TEST_F(DosImage, HeaderDescribesTheFile) {
    EXPECT_EQ(exe[0], 'M');
    EXPECT_EQ(exe[1], 'Z');
    // The declared size, which is also the archive's offset, is the file's.
    uint16_t last = word(exe, 2), pages = word(exe, 4);
    EXPECT_EQ((pages - (last != 0)) * 512u + last, exe.size());
    EXPECT_EQ(word(exe, 6), 0) << "relocations";
    EXPECT_EQ(word(exe, 8), 2) << "header paragraphs";
    EXPECT_EQ(word(exe, 18), 0) << "checksum";
    EXPECT_EQ(word(exe, 24), 0x1C) << "relocation table offset";
    EXPECT_EQ(word(exe, 26), 0) << "overlay";
    // Code and stack in the prefix's own segment, entry at the image's start.
    EXPECT_EQ(word(exe, 14), 0xFFF0) << "SS";
    EXPECT_EQ(word(exe, 22), 0xFFF0) << "CS";
    EXPECT_EQ(word(exe, 20), 0x100) << "IP";
}

// DOS grants the prefix, the image in whole paragraphs and the request; the
// stack lies above the image in the prefix's segment, and the 64 KB window
// must fit behind it.
TEST_F(DosImage, MemoryRequestCoversStackAndWindow) {
    uint16_t min = word(exe, 10), max = word(exe, 12), sp = word(exe, 16);
    EXPECT_EQ(min, max);
    size_t image = exe.size() - 32;
    EXPECT_EQ(sp % 2, 0);
    EXPECT_GT(sp, 0x100 + image + 256) << "room for the stack above the image";
    size_t granted = 0x100 + (image + 15) / 16 * 16 + size_t{min} * 16;
    EXPECT_GE(granted, size_t{sp} + 65536);
    // ...and not much more: the data area is about 31 KB.
    EXPECT_LE(granted, size_t{sp} + 65536 + 16);
}

TEST_F(DosImage, NameFieldFollowsRenameText) {
    long at = mksfx::find_name_field(exe);
    ASSERT_GT(at, 32);
    EXPECT_LE(static_cast<size_t>(at) + 13, exe.size());
    Bytes copy = exe;
    ASSERT_TRUE(mksfx::set_name_field(copy, "LONGNAME.EXE"));
    EXPECT_EQ(std::string(copy.begin() + at, copy.begin() + at + 13), std::string("LONGNAME.EXE\0", 13));
    EXPECT_EQ(copy.size(), exe.size());
}

// The MS-DOS stub's bounds: the file (README.md records the current
// figure), and the memory it asks for beyond its image, at most 0x1800
// paragraphs, so that it runs where MS-DOS 2 programs of its kind ran.
TEST_F(DosImage, SizeAndMemoryWithinBounds) {
    EXPECT_LE(exe.size(), 2400u);
    EXPECT_LE(word(exe, 10), 0x1800);
}

}  // namespace
