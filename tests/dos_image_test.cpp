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

namespace {

// The file that is an MS-DOS program and a Windows one: its MS-DOS program
// is the stub above, with the 64-byte header whose word at 3Ch points at
// the Windows program's "PE\0\0", the same memory request and entry, and
// the same image but for the archive's offset, which is the whole file's
// size here and the stub's own there.
TEST(DosWindowsImage, MsDosProgramIsTheStubReadingPastBoth) {
    const Bytes plain = fixture::read_file(fixture::build_path("sfxstub.exe"));
    const Bytes both = fixture::read_file(fixture::build_path("sfxstub_dos_win.exe"));
    ASSERT_GE(plain.size(), 32u + 0x100u);
    ASSERT_GE(both.size(), plain.size() + 32u + 512u);
    EXPECT_EQ(both[0], 'M');
    EXPECT_EQ(both[1], 'Z');
    uint16_t last = word(both, 2), pages = word(both, 4);
    const size_t dos_size = (pages - (last != 0)) * 512u + last;
    EXPECT_EQ(dos_size, plain.size() + 32) << "the image of the plain stub behind a 64-byte header";
    EXPECT_EQ(word(both, 8), 4) << "header paragraphs";
    EXPECT_EQ(word(both, 24), 0x40) << "relocation table offset";
    for (size_t at : {6, 10, 12, 14, 16, 18, 20, 22, 26}) EXPECT_EQ(word(both, at), word(plain, at)) << "field " << at;
    const size_t pe = word(both, 0x3C) | size_t{word(both, 0x3E)} << 16;
    EXPECT_EQ(pe, (dos_size + 7) / 8 * 8);
    ASSERT_LT(pe + 4, both.size());
    EXPECT_EQ(std::string(both.begin() + static_cast<long>(pe), both.begin() + static_cast<long>(pe) + 4),
              std::string("PE\0\0", 4));
    std::vector<size_t> differ;
    for (size_t i = 0; i + 32 < plain.size(); ++i)
        if (plain[32 + i] != both[64 + i]) differ.push_back(i);
    ASSERT_EQ(differ.size(), 2u) << "the archive offset's two bytes alone";
    ASSERT_EQ(differ[1], differ[0] + 1);
    EXPECT_EQ(word(plain, 32 + differ[0]), plain.size());
    EXPECT_EQ(word(both, 64 + differ[0]), both.size());
}

}  // namespace
