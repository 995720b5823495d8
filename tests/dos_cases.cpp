// The MS-DOS stub's case table (see dos_cases.h).
#include "dos_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "archive/executable.h"
#include "archive/member_header.h"
#include "archive/name_field.h"
#include "name_table.h"
#include "process.h"

namespace doscases {

namespace fs = std::filesystem;
using fixture::bytes;
using fixture::with_checksum;
using fixture::with_crc;

const std::string kBanner = "Kiv's SFX 2.54 S\r\n";



Packed finish(int method, const std::string& name, fixture::Stream& s) {
    return {fixture::packed(method, name, s.bytes(), s.expected()), s.expected()};
}

// One block: the text as literals, then one match.
Packed one_block(int method, const std::string& name, const Bytes& text, unsigned length, unsigned distance) {
    fixture::Stream s(method);
    s.flat_block(static_cast<uint16_t>(text.size() + 1));
    s.literals(text);
    s.match(length, distance);
    return finish(method, name, s);
}

// Method 6 over three output cycles: 65,536 literals fill the window, then
// matches reach back exactly 65,536 bytes, to the byte about to be
// overwritten in the ring.
static Packed far_matches(const std::string& name) {
    fixture::Stream s(6);
    s.flat_block(0);
    s.literals(fixture::noise(65536, 7));
    s.flat_block(20);
    for (int i = 0; i < 20; ++i) s.match(256, 65536);
    return finish(6, name, s);
}

// A compressed member whose length-of-lengths count (20) exceeds its 19
// symbols.
static Member broken_table(const std::string& name) {
    mksfx::BitWriter w;
    w.put(1, 16);
    w.put(20, 5);
    return fixture::packed(5, name, w.finish(), bytes("never"));
}

static Member notice(const Bytes& text) { return fixture::stored("!", text); }

static Member notice4(const Bytes& text) {
    fixture::Stream s(4);
    s.flat_block(static_cast<uint16_t>(text.size()));
    s.literals(text);
    return fixture::packed(4, "!", s.bytes(), s.expected());
}



const Bytes kLong = fixture::noise(65281, 3);
const Bytes kKeep = bytes("keep me\r\n");

// A member of 8 MB and one byte in a few hundred bytes of packed data: a
// literal, then matches of 3 at distance 1, every block's codes single
// symbols. Its CRC is wrong; the runs that take it are broken off long
// before it is compared. Matches of 3 make it slow to decode for its size,
// so that a break timed from the emulator's clock lands inside it on any
// machine and with any stub.
Member eight_mb() {
    const uint32_t matches = (32768u * 256) / 3;
    fixture::BitWriter w;
    auto block = [&w](uint32_t count, unsigned symbol) {
        w.put(count & 0xFFFF, 16);
        fixture::put_single(w, 5, 0);
        fixture::put_single(w, 9, symbol);
        fixture::put_single(w, 5, 0);
    };
    block(1, 'k');
    for (uint32_t left = matches; left != 0; left -= std::min<uint32_t>(left, 65536))
        block(std::min<uint32_t>(left, 65536), 256);  // length 3
    Member m = fixture::packed(6, "BIG.BIN", w.finish(), {});
    m.header.original_size = 1 + 3 * matches;
    return m;
}

std::vector<Case> make_cases() {
    std::vector<Case> c;
    c.push_back({"NoArchive", {}, {}, "", kBanner + "\r\n", 0, {}});
    c.push_back({"EndByteOnly", {0}, {}, "", kBanner + "\r\n", 0, {}});

    c.push_back({"StoredMembers",
                 fixture::archive({fixture::stored("A.TXT", bytes("hello")), fixture::stored("E.TXT", {}),
                                   fixture::stored("B.BIN", kLong), fixture::directory("D"),
                                   fixture::stored("C.TXT", bytes("after"))}),
                 {}, "",
                 kBanner + "\r\nA.TXT .\r\nE.TXT \r\nB.BIN ..\r\nD/ \r\nC.TXT .\r\n", 0,
                 {{"W/A.TXT", bytes("hello")}, {"W/E.TXT", {}}, {"W/B.BIN", kLong}, {"W/C.TXT", bytes("after")}}});

    {
        // A match closer than its length (method 4), a method 5 match, a
        // method 6 match 300 back, and three cycles of method 6.
        Packed m4 = one_block(4, "M4.TXT", bytes("ab"), 100, 2);
        Packed m5 = one_block(5, "M5.TXT", bytes("Hello, DOS. "), 50, 12);
        Packed m6 = one_block(6, "M6.BIN", fixture::noise(300, 5), 256, 300);
        Packed far = far_matches("L6.BIN");
        c.push_back({"CompressedMembers", fixture::archive({m4.member, m5.member, m6.member, far.member}), {}, "",
                     kBanner + "\r\nM4.TXT .\r\nM5.TXT .\r\nM6.BIN .\r\nL6.BIN ...\r\n", 0,
                     {{"W/M4.TXT", m4.content}, {"W/M5.TXT", m5.content}, {"W/M6.BIN", m6.content},
                      {"W/L6.BIN", far.content}}});
    }

    // The memory a run starts with holds what an earlier program left (in
    // DOSBox, the window still holds the noise of the case above). Start-up
    // clears it, so a match reaching back before the first member's first
    // byte copies zeros, and the first member's filler is zero bits, which
    // give zero bytes.
    c.push_back({"NoPackedDataDecodesZeros",
                 fixture::archive({fixture::packed(5, "Z.BIN", {}, Bytes(1000, 0))}), {}, "",
                 kBanner + "\r\nZ.BIN .\r\n", 0, {{"W/Z.BIN", Bytes(1000, 0)}}});
    {
        Packed m = one_block(5, "Z.TXT", bytes("a"), 10, 100);
        c.push_back({"MatchBeforeFirstByteReadsZeros", fixture::archive({m.member}), {}, "",
                     kBanner + "\r\nZ.TXT .\r\n", 0, {{"W/Z.TXT", m.content}}});
    }

    c.push_back({"OverwriteYesAndNo",
                 fixture::archive({fixture::stored("A.TXT", bytes("new a")),
                                   one_block(5, "B.TXT", bytes("new b "), 10, 6).member,
                                   fixture::stored("C.TXT", bytes("c"))}),
                 {{"W/A.TXT", bytes("old a")}, {"W/B.TXT", bytes("old b")}},
                 // Ignored: a letter, the zero that leads an extended key,
                 // 0xD9 (Y with bit 7), a digit, a blank and Enter.
                 std::string("x\0\xd9y1 \rN", 8),
                 kBanner + "\r\nA.TXT Overwrite [Y/N] Y .\r\nB.TXT Overwrite [Y/N] N \r\nC.TXT .\r\n", 0,
                 {{"W/A.TXT", bytes("new a")}, {"W/B.TXT", bytes("old b")}, {"W/C.TXT", bytes("c")}}});

    c.push_back({"NoticeYes",
                 fixture::archive({notice(bytes("Read me\r\nfirst")), fixture::stored("A.TXT", bytes("a"))}),
                 {}, "y",
                 kBanner + "\r\nRead me\r\nfirst[Y/N] Y \r\nA.TXT .\r\n", 0,
                 {{"W/A.TXT", bytes("a")}}});
    c.push_back({"NoticeNo",
                 fixture::archive({notice4(bytes("Packed notice\r\n")), fixture::stored("A.TXT", bytes("a"))}),
                 {}, "n",
                 kBanner + "\r\nPacked notice\r\n[Y/N] N ", 0, {}});

    c.push_back({"CrcMismatchDeletes",
                 fixture::archive({fixture::stored("A.TXT", bytes("a")),
                                   with_crc(fixture::stored("B.TXT", bytes("hello")), 0x1234),
                                   fixture::stored("C.TXT", bytes("c"))}),
                 {}, "",
                 kBanner + "\r\nA.TXT .\r\nB.TXT .CRC Error", 1, {{"W/A.TXT", bytes("a")}}});
    c.push_back({"BadHeader",
                 fixture::archive({fixture::stored("A.TXT", bytes("a")),
                                   with_checksum(fixture::stored("B.TXT", bytes("b")), 0)}),
                 {}, "",
                 kBanner + "\r\nA.TXT .\r\nHeader Error", 1, {{"W/A.TXT", bytes("a")}}});
    c.push_back({"BrokenTableLeavesNothing", fixture::archive({broken_table("A.TXT")}), {}, "",
                 kBanner + "\r\nA.TXT Broken file  Error", 1, {}});

    // Faults. A member that fails leaves the file that was there as it was.
    {
        const Bytes old = bytes("old contents");
        const Member fresh = fixture::stored("A.TXT", bytes("new contents"));
        const std::string y = kBanner + "\r\nA.TXT Overwrite [Y/N] Y ";
        const Files kept = {{"W/A.TXT", old}};
        c.push_back({"Fault CrcMismatch", fixture::archive({with_crc(fresh, 0)}), kept, "y", y + ".CRC Error", 1, kept});
        c.push_back({"Fault BrokenData", fixture::archive({broken_table("A.TXT")}), kept, "y", y + "Broken file  Error",
                     1, kept});
        fixture::Stream run(5);
        run.flat_block(32768);
        run.literals(fixture::noise(32768, 8));
        run.w.put(1, 16);
        run.w.put(25, 5);  // a length-of-lengths count over its limit of 19
        c.push_back({"Fault BrokenDataAfterARun", fixture::archive({fixture::packed(5, "A.TXT", run.bytes(), kLong)}),
                     kept, "y", y + ".Broken file  Error", 1, kept});
        // The second header is the first one cut short: the bytes it lacks,
        // taken from the buffer, would pass the checksum and empty C.TXT.
        Member empty = fixture::stored("C.TXT", {});
        Bytes cut = fixture::archive({empty}, false);
        cut.insert(cut.end(), cut.begin(), cut.begin() + 10);
        c.push_back({"Fault HeaderCutShort", cut, {{"W/C.TXT", kLong}}, "ny",
                     kBanner + "\r\nC.TXT Overwrite [Y/N] N \r\nHeader Error", 1, {{"W/C.TXT", kLong}}});
        Member packed = one_block(5, "A.TXT", bytes("compressed data, cut short"), 100, 7).member;
        packed.data.resize(packed.data.size() / 2);
        c.push_back({"Fault CompressedDataCutShort", fixture::archive({packed}, false), kept, "y",
                     y + "Broken file  Error", 1, kept});
        // A last match that runs past the member's size: the stream is
        // corrupt, and the member fails as a CRC mismatch does, although
        // the CRC of the bytes up to the size matches. The same match
        // ending right at the size, across a half of the window, is sound.
        {
            Packed over = one_block(5, "A.TXT", bytes("ab"), 100, 2);
            Bytes first(over.content.begin(), over.content.begin() + 50);
            c.push_back({"Fault LastMatchRunsPastTheSize",
                         fixture::archive({fixture::packed(5, "A.TXT", over.member.data, first)}), kept, "y",
                         y + ".CRC Error", 1, kept});
            Packed across = one_block(6, "A.TXT", fixture::noise(32767, 12), 11, 1);
            c.push_back({"LastMatchEndsAtTheSizeAcrossAHalf", fixture::archive({across.member}), {}, "",
                         kBanner + "\r\nA.TXT ..\r\n", 0, {{"W/A.TXT", across.content}}});
        }
        Member plain = fixture::stored("A.TXT", kLong);
        plain.data.resize(65280);  // the first chunk whole, the second not at all
        c.push_back({"Fault StoredDataCutShort", fixture::archive({plain}, false), kept, "y", y + ".Broken file  Error",
                     1, kept});
        Member huge = fixture::stored("BIG.BIN", {});
        huge.header.original_size = huge.header.packed_size = 3u << 30;
        c.push_back({"Fault StoredGigabytesWithoutData", fixture::archive({huge}, false), {}, "",
                     kBanner + "\r\nBIG.BIN Broken file  Error", 1, {}});

        c.push_back({"Fault DirectoryUnderTheName", fixture::archive({fresh}), {{"W/A.TXT/IN", old}}, "y",
                     y + "Write Error", 1, {{"W/A.TXT/IN", old}}});

        // A temporary file that a run cut short by a power failure left is
        // passed over, not replaced.
        c.push_back({"LeftoverTemporaryFile", fixture::archive({fresh}), {{"W/KIVSFX$.000", old}}, "",
                     kBanner + "\r\nA.TXT .\r\n", 0, {{"W/KIVSFX$.000", old}, {"W/A.TXT", bytes("new contents")}},
                     Case::DOS_ONLY});
    }

    // The table of member names, as the MS-DOS stub is to treat them.
    for (const names::StubRun& run : names::stub_runs(names::DOS))
        c.push_back({"Names " + run.title, run.archive, names::before(), "yyy", kBanner + run.console, run.exit_code,
                     run.after, Case::DOS_ONLY, run.emulated, true});
    return c;
}

Files list_files(const std::string& dir, const std::string& skip) {
    Files files;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string rel = fs::relative(e.path(), dir).generic_string();
        if (rel != skip) files[rel] = fixture::read_file(e.path().string());
    }
    return files;
}

std::string describe(const Files& files) {
    std::string s;
    for (auto& [name, data] : files) s += name + " (" + std::to_string(data.size()) + " bytes) ";
    return s;
}

Bytes make_sfx(const std::string& stub_path, const Bytes& archive, const std::string& name_field) {
    Bytes sfx = fixture::read_file(stub_path);
    EXPECT_FALSE(sfx.empty()) << stub_path;
    EXPECT_TRUE(mksfx::set_name_field(sfx, name_field));
    sfx.insert(sfx.end(), archive.begin(), archive.end());
    return sfx;
}

void put_files(const std::string& dir, const Files& files) {
    for (auto& [name, data] : files) {
        fs::create_directories(fs::path(dir + "/" + name).parent_path());
        fixture::write_file(dir + "/" + name, data);
    }
}



const Bytes kReal = fixture::archive({fixture::stored("A.TXT", bytes("real"))});
const Bytes kDecoy = fixture::archive({fixture::stored("A.TXT", bytes("decoy"))});

std::vector<Location> make_locations() {
    return {
        // Version 3 takes the environment's path first, so the file that
        // bears the name-field name in the working directory is never read.
        {"Version3PathBeforeNameField", "3 30", "W\\SUB", "..\\X.EXE", "X.EXE", true,
         kBanner + "\r\nA.TXT .\r\n", 0, {{"W/SUB/A.TXT", bytes("real")}, {"W/SUB/X.EXE", {}}}},
        {"Version3FromOwnDirectory", "3 30", "W", "X.EXE", "GONE.EXE", false,
         kBanner + "\r\nA.TXT .\r\n", 0, {{"W/A.TXT", bytes("real")}}},
        // Version 2 has no path in the environment: the name field finds it
        // in the working directory, the name field alone fails elsewhere.
        {"Version2NameField", "2 0", "W", "X.EXE", "X.EXE", false,
         kBanner + "\r\nA.TXT .\r\n", 0, {{"W/A.TXT", bytes("real")}}},
        {"Version2IgnoresEnvironment", "2 0", "W\\SUB", "..\\X.EXE", "X.EXE", false,
         kBanner + "Rename to X.EXE", 1, {}},
        {"NameFieldNamesNoFile", "2 0", "W", "X.EXE", "GONE.EXE", false,
         kBanner + "Rename to GONE.EXE", 1, {}},
        {"EmptyNameField", "2 0", "W", "X.EXE", "", false, kBanner + "Rename to ", 1, {}},
    };
}

// Files that mksfx --dos packs, with each method: text that compresses over
// several output cycles, noise that it stores, a run of zeros, nothing.
Files builder_inputs() {
    static const char* const words[] = {"archive", "member", "window", "cycle", "block", "table", "code",
                                        "length", "match", "literal", "header", "stub", "DOS", "file", "byte",
                                        "the", "of", "a", "to", "and"};
    std::string text;
    for (uint32_t x = 1; text.size() < 100000;) {
        x = x * 1103515245 + 12345;
        text += words[(x >> 16) % 20];
        text += (x >> 8) % 11 == 0 ? ".\r\n" : " ";
    }
    return {{"TEXT.TXT", bytes(text)}, {"NOISE.BIN", fixture::noise(20000, 11)},
            {"ZERO.BIN", Bytes(70000, 0)}, {"EMPTY.TXT", {}}};
}

std::string console_for(const Bytes& sfx, const std::string& prefix, Times* times) {
    std::vector<mksfx::MemberInfo> members;
    std::string error;
    long offset = mksfx::stub_size(sfx);
    EXPECT_TRUE(offset > 0 && mksfx::read_members(sfx, static_cast<size_t>(offset), &members, &error)) << error;
    std::string out = kBanner + "\r\n";
    for (const auto& m : members) {
        size_t run = m.method == 0 ? 65280 : 32768;
        out += m.header.name + " " + std::string((m.header.original_size + run - 1) / run, '.') + "\r\n";
        (*times)[prefix + m.header.name] = {m.header.date, m.header.time};
    }
    return out;
}

}  // namespace doscases
