// The MS-DOS stub end to end: real self-extracting files made from
// build/sfxstub.exe, run under DOSBox, judged by their console bytes, exit
// codes and the files they leave. The cases that do not depend on DOS are
// run through the Linux stub (build/sfxstub) as well, against the very same
// expectation: both stubs are one core, and they must show it.
//
// Every case has a directory C:\Cnn with a working directory W in it where
// the self-extracting file X.EXE lies, so that a name that escapes W shows
// up in C:\Cnn, and one that reaches for the root shows up there.
//
// Every run goes through two emulators, with the same expectations: DOSBox
// 0.74 on a mounted host directory, and DOSBox-X on a FAT disk image (see
// dos_harness.h). DOSBox 0.74 answers int 21h 5701h (set a file's date and
// time) with success and changes nothing, on mounted directories and on
// disk images alike; so file times are judged under DOSBox-X only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <type_traits>

#include "archive.h"
#include "dos_harness.h"
#include "executable.h"
#include "member_format.h"
#include "process.h"
#include "streams.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::bytes;
using fixture::Member;
using fixture::with_checksum;
using fixture::with_crc;
using Files = std::map<std::string, Bytes>;

const std::string kBanner = "Kiv's SFX 2.54 S\r\n";

// A compressed member and the bytes it extracts to, as its stream tells.
struct Packed {
    Member member;
    Bytes content;
};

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
Packed far_matches(const std::string& name) {
    fixture::Stream s(6);
    s.flat_block(0);
    s.literals(fixture::noise(65536, 7));
    s.flat_block(20);
    for (int i = 0; i < 20; ++i) s.match(256, 65536);
    return finish(6, name, s);
}

// A compressed member whose length-of-lengths count (20) exceeds its 19
// symbols.
Member broken_table(const std::string& name) {
    mksfx::BitWriter w;
    w.put(1, 16);
    w.put(20, 5);
    return fixture::packed(5, name, w.finish(), bytes("never"));
}

Member notice(const Bytes& text) { return fixture::stored("!", text); }

Member notice4(const Bytes& text) {
    fixture::Stream s(4);
    s.flat_block(static_cast<uint16_t>(text.size()));
    s.literals(text);
    return fixture::packed(4, "!", s.bytes(), s.expected());
}

// One run of the stub over one archive. Paths are relative to the case
// directory, with "/" between parts; the working directory is W.
struct Case {
    std::string title;
    Bytes archive;
    Files before;       // files put there before the run
    std::string keys;
    std::string out;    // console bytes, banner included
    int exit_code;
    Files after;        // every file there after the run, X.EXE aside
    // How the Linux stub is held to the same expectation: ALIKE for all that
    // does not depend on DOS; BACKSLASH_FORM for the names that only DOS
    // reads as paths ("\\" as a separator, "X:" as a drive), which both stubs
    // are to refuse alike; DOS_ONLY where a DOS path is meant to work.
    enum { ALIKE, BACKSLASH_FORM, DOS_ONLY } linux = ALIKE;
};

const Bytes kLong = fixture::noise(65281, 3);
const Bytes kKeep = bytes("keep me\r\n");

// A member of 8 MB and one byte in 15 bytes of packed data. Its CRC is
// wrong; the runs that take it are broken off long before it is compared.
Member eight_mb() {
    Member m = fixture::packed(6, "BIG.BIN", fixture::repeated_k(32768), {});
    m.header.original_size = 1 + 32768u * 256;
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

        // Names with control bytes: shown with "?", refused, no prompt.
        struct Named {
            const char* title;
            std::string name, shown;
        };
        const Named named[] = {
            {"Escape", "X\x1b[2J.TXT", "X?[2J.TXT"},
            {"CarriageReturn", "EVIL.BAT\rGOOD.TXT", "EVIL.BAT?GOOD.TXT"},
            {"LineFeedBackspaceTab", "A\nB\bC\tD", "A?B?C?D"},
            {"Bell0x01And0x1F", "\x07\x01\x1f.TXT", "???.TXT"},
            {"Delete", "A\x7f.TXT", "A?.TXT"},
            {"ZeroInside", std::string("NU\0HIDDEN.TXT", 13), "NU?HIDDEN.TXT"},
            {"ZeroAtTheEnd", std::string("A.TXT\0", 6), "A.TXT?"},
        };
        for (const Named& n : named)
            c.push_back({std::string("ControlName ") + n.title, fixture::archive({fixture::stored(n.name, bytes("x"))}),
                         {{"W/A.TXT", old}, {"W/NU", old}}, "yy", kBanner + "\r\n" + n.shown + " Write Error", 1,
                         {{"W/A.TXT", old}, {"W/NU", old}}});
        c.push_back({"ControlName DirectoryEntryShownAndSkipped",
                     fixture::archive({fixture::directory("D\x1b"), fixture::stored("B.TXT", bytes("b"))}), {}, "",
                     kBanner + "\r\nD?/ \r\nB.TXT .\r\n", 0, {{"W/B.TXT", bytes("b")}}});

        // Device names, in any case and component, with or without an
        // extension; and the temporary files' base, which no member may take.
        for (const char* name : {"CON", "con.txt", "PRN", "AUX.DAT", "NUL", "COM1", "COM9.X", "LPT1", "LPT9.TXT",
                                 "CLOCK$", "C ON.TXT", "SUB\\NUL.TXT", "AUX\\X.TXT", "KIVSFX$.000", "kivsfx$.TMP"}) {
            c.push_back({std::string("DeviceName ") + name, fixture::archive({fixture::stored(name, bytes("x"))}),
                         {{"W/SUB/F", bytes("f")}}, "yyy", kBanner + "\r\n" + name + " Write Error", 1,
                         {{"W/SUB/F", bytes("f")}}, Case::DOS_ONLY});
        }
        // Names that only look like devices are files.
        c.push_back({"NotDeviceNames",
                     fixture::archive({fixture::stored("CONX.TXT", bytes("1")), fixture::stored("COM0.TXT", bytes("2")),
                                       fixture::stored("LPT10.TXT", bytes("3")), fixture::stored("CLOCK.TXT", bytes("4"))}),
                     {}, "", kBanner + "\r\nCONX.TXT .\r\nCOM0.TXT .\r\nLPT10.TXT .\r\nCLOCK.TXT .\r\n", 0,
                     {{"W/CONX.TXT", bytes("1")}, {"W/COM0.TXT", bytes("2")}, {"W/LPT10.TXT", bytes("3")},
                      {"W/CLOCK.TXT", bytes("4")}}});
        // A temporary file that a run cut short by a power failure left is
        // passed over, not replaced.
        c.push_back({"LeftoverTemporaryFile", fixture::archive({fresh}), {{"W/KIVSFX$.000", old}}, "",
                     kBanner + "\r\nA.TXT .\r\n", 0, {{"W/KIVSFX$.000", old}, {"W/A.TXT", bytes("new contents")}},
                     Case::DOS_ONLY});
    }

    // Names that would leave the working directory are neither found nor
    // created: no overwrite prompt even where a file of that name exists.
    for (const char* name : {"..\\E.TXT", "../E.TXT", "\\R.TXT", "/R.TXT", "C:E.TXT", "SUB\\..\\..\\E.TXT"}) {
        c.push_back({std::string("UnsafeName ") + name, fixture::archive({fixture::stored(name, bytes("x"))}),
                     {{"E.TXT", bytes("keep")}, {"W/SUB/F", bytes("f")}}, "yyy",
                     kBanner + "\r\n" + name + " Write Error", 1,
                     {{"E.TXT", bytes("keep")}, {"W/SUB/F", bytes("f")}}});
        if (std::string(name).find_first_of("\\:") != std::string::npos) c.back().linux = Case::BACKSLASH_FORM;
    }
    // A path below the working directory is not refused.
    c.push_back({"NameInSubdirectory", fixture::archive({fixture::stored("SUB\\IN.TXT", bytes("in"))}),
                 {{"W/SUB/F", bytes("f")}}, "",
                 kBanner + "\r\nSUB\\IN.TXT .\r\n", 0,
                 {{"W/SUB/F", bytes("f")}, {"W/SUB/IN.TXT", bytes("in")}}, Case::DOS_ONLY});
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

// Self-location: which of the three places finds the file, by DOS version.
struct Location {
    const char* title;
    std::string version, cwd, command, name_field;
    bool decoy;  // a different self-extracting file under the name-field name in cwd
    std::string out;
    int exit_code;
    Files after;
};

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

// What the stub prints for an archive: each member's name and a dot per
// run written (65,280 bytes stored, 32,768 decoded); and each member's date
// and time.
std::string console_for(const Bytes& sfx, std::map<std::string, std::pair<uint16_t, uint16_t>>* times) {
    std::vector<mksfx::MemberInfo> members;
    std::string error;
    long offset = mksfx::stub_size(sfx);
    EXPECT_TRUE(offset > 0 && mksfx::read_members(sfx, static_cast<size_t>(offset), &members, &error)) << error;
    std::string out = kBanner + "\r\n";
    for (const auto& m : members) {
        size_t run = m.method == 0 ? 65280 : 32768;
        out += m.header.name + " " + std::string((m.header.original_size + run - 1) / run, '.') + "\r\n";
        (*times)[m.header.name] = {m.header.date, m.header.time};
    }
    return out;
}

// The two emulators. DOSBox 0.74 mounts a host directory and leaves file
// times alone (int 21h 5701h succeeds and changes nothing); DOSBox-X runs
// the same batch on a FAT disk image and keeps the times the stub sets.
struct Dosbox {
    static constexpr bool kSetsTimes = false;
    static bool run(dos::Session& session) { return session.run(KIV_DOSBOX, 120); }
};
struct DosboxX {
    static constexpr bool kSetsTimes = true;
    static bool run(dos::Session& session) {
        return session.run_x({KIV_NODE, KIV_DOS_X_SCRIPT, KIV_MKFS_FAT, KIV_MCOPY}, 180);
    }
};
struct EmulatorName {
    template <class E>
    static std::string GetName(int) {
        return std::is_same_v<E, Dosbox> ? "Dosbox" : "DosboxX";
    }
};

// Every file the test puts there before a run bears this time, which no
// member has and no emulator's clock shows: 2001-02-03 04:05:06.
const uint32_t kBeforeDate = (21 << 9) | (2 << 5) | 3, kBeforeTime = (4 << 11) | (5 << 5) | 3;
// The member the full floppy must not cost: 2024-01-02 10:20:30.
const uint16_t kKeepDate = (44 << 9) | (1 << 5) | 2, kKeepTime = (10 << 11) | (20 << 5) | 15;

time_t unix_time(uint16_t date, uint16_t time) {
    struct tm t = {};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = (date >> 5 & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = time >> 5 & 63;
    t.tm_sec = (time & 31) * 2;
    return timegm(&t);
}

// A file's modification time as the MS-DOS date and time it stands for
// (the harness maps FAT times to UTC), "YYYY-MM-DD HH:MM:SS" for messages.
std::string stamp(time_t when) {
    char buf[32];
    struct tm t;
    gmtime_r(&when, &t);
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
    return buf;
}
std::string stamp(uint16_t date, uint16_t time) { return stamp(unix_time(date, time)); }
std::string file_stamp(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? stamp(st.st_mtime) : "(no file)";
}

void put_before(const std::string& dir, const Files& files) {
    put_files(dir, files);
    for (auto& [name, data] : files) {
        struct timeval tv[2] = {{unix_time(kBeforeDate, kBeforeTime), 0}, {unix_time(kBeforeDate, kBeforeTime), 0}};
        ::utimes((dir + "/" + name).c_str(), tv);
    }
}

// The cases, the self-locations, the disk-full, Ctrl-C and version 2 runs
// and the builder's files, all in one session: one emulator start.
struct Suite {
    std::vector<Case> cases = make_cases();
    std::vector<Location> locations = make_locations();
    dos::Session session;
    bool ran = false;
    int full = 0, prep = 0, brk = -1;
    Bytes pad;
    struct Builder {
        std::string method;
        int run;
        std::string out;  // expected console; empty when mksfx failed
        std::string err;
        std::map<std::string, std::pair<uint16_t, uint16_t>> times;  // member name: date, time
    };
    std::vector<Builder> builder;

    template <class Emulator>
    void start() {
        std::string stub = fixture::build_path("sfxstub.exe");
        for (Case& c : cases) {
            int n = session.add({"W", "X.EXE", "", c.keys});
            put_before(session.case_dir(n), c.before);
            fixture::write_file(session.case_dir(n) + "/W/X.EXE", make_sfx(stub, c.archive, "X.EXE"));
        }
        for (Location& l : locations) {
            int n = session.add({l.cwd, l.command, l.version, ""});
            std::string dir = session.case_dir(n);
            fixture::write_file(dir + "/W/X.EXE", make_sfx(stub, kReal, l.name_field));
            if (l.decoy) fixture::write_file(dir + "/W/SUB/X.EXE", make_sfx(stub, kDecoy, "X.EXE"));
            if (l.decoy) l.after["W/SUB/X.EXE"] = make_sfx(stub, kDecoy, "X.EXE");
        }
        // A disk that fills up: two chunks of 65,280 bytes fit on the
        // floppy, the third falls short.
        full = static_cast<int>(cases.size() + locations.size());
        std::string command = "C:\\C" + std::string(full < 10 ? "0" : "") + std::to_string(full) + "\\W\\X.EXE";
        int n = session.add({"A:", command, "", ""});
        fs::create_directories(session.case_dir(n) + "/W");
        fixture::write_file(session.case_dir(n) + "/W/X.EXE",
                            make_sfx(stub, fixture::archive({fixture::stored("BIG.BIN", fixture::noise(200000, 9)),
                                                             fixture::stored("NEXT.TXT", bytes("n"))}),
                                     "X.EXE"));
        fixture::write_file(session.floppy(), dos::blank_floppy());
        // Then a file on it, and a member of that name too big for what is
        // left: the file must survive the full disk, bytes and time.
        Member keep = fixture::stored("KEEP.TXT", kKeep);
        keep.header.date = kKeepDate, keep.header.time = kKeepTime;
        int k = full;
        for (const Bytes& arc : {fixture::archive({keep}),
                                 fixture::archive({fixture::stored("KEEP.TXT", fixture::noise(200000, 9))})}) {
            ++k;
            EXPECT_EQ(session.add({"A:", "C:\\C" + std::to_string(k) + "\\W\\X.EXE", "", "y"}), k);
            fs::create_directories(session.case_dir(k) + "/W");
            fixture::write_file(session.case_dir(k) + "/W/X.EXE", make_sfx(stub, arc, "X.EXE"));
        }

        // Ctrl-C in the middle of a member of 8 MB, through BREAK.COM (see
        // dos_break.S), here named CTRLC.COM, as DOSBox-X takes BREAK for a
        // command of its own: over an existing file, and under a new name.
        for (bool existing : {true, false}) {
            int k = session.add({"W", "CTRLC.COM", "", "y"});
            if (brk < 0) brk = k;
            fixture::write_file(session.case_dir(k) + "/W/CTRLC.COM", fixture::read_file(KIV_BREAK_COM));
            fixture::write_file(session.case_dir(k) + "/W/X.EXE", make_sfx(stub, fixture::archive({eight_mb()}), "X.EXE"));
            if (existing) put_before(session.case_dir(k), {{"W/BIG.BIN", kKeep}});
        }

        // MS-DOS 2's place for the path, byte 9 of the paragraph 0x38 below
        // the top of the program's memory, lies near the window's end. DOSBox
        // never writes a path there, but it loads consecutive programs at
        // the same place, so one run can leave a path there for the next: a
        // stored member of 65,280 bytes staged in the window, holding the
        // path at byte 9 of every paragraph (the window starts on one), so
        // that no model of how DOSBox sizes the block is needed.
        prep = session.add({"W", "X.EXE", "", ""});
        int v2 = session.add({"W\\SUB", "..\\X.EXE", "2 0", ""});
        std::string target = "\\C" + std::string(v2 < 10 ? "0" : "") + std::to_string(v2) + "\\W\\X.EXE";
        pad = Bytes(65280, '-');
        for (size_t at = 9; at + 16 <= pad.size(); at += 16) {
            std::copy(target.begin(), target.end(), pad.begin() + static_cast<long>(at));
            pad[at + target.size()] = 0;
        }
        fixture::write_file(session.case_dir(prep) + "/W/X.EXE",
                            make_sfx(stub, fixture::archive({fixture::stored("PAD.BIN", pad)}), "X.EXE"));
        fixture::write_file(session.case_dir(v2) + "/W/X.EXE", make_sfx(stub, kReal, "X.EXE"));

        std::string mksfx = fixture::build_path("mksfx");
        if (fs::exists(mksfx)) {
            fixture::TempDir inputs;
            std::vector<std::string> argv = {mksfx, "--dos", "-q", "-m", "", "-o", ""};
            for (auto& [name, data] : builder_inputs()) {
                fixture::write_file(inputs / name, data);
                argv.push_back(inputs / name);
            }
            for (const char* method : {"6", "5", "4"}) {
                int n = session.add({"W", "X.EXE", "", ""});
                argv[4] = method;
                argv[6] = session.case_dir(n) + "/W/X.EXE";
                fixture::RunResult made = fixture::run_program(argv);
                Builder b{method, n, "", made.err, {}};
                if (made.exit_code == 0) b.out = console_for(fixture::read_file(argv[6]), &b.times);
                builder.push_back(b);
            }
        }
        ran = Emulator::run(session);
    }
};

template <class Emulator>
class DosSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suite_ = new Suite;
        suite_->start<Emulator>();
    }
    static void TearDownTestSuite() {
        delete suite_;
        suite_ = nullptr;
    }
    static Suite* suite_;
};

template <class Emulator>
Suite* DosSuite<Emulator>::suite_;

using Emulators = ::testing::Types<Dosbox, DosboxX>;
TYPED_TEST_SUITE(DosSuite, Emulators, EmulatorName);

void expect_run(const std::string& title, const dos::Outcome& o, const std::string& out, int exit_code, const Files& got,
                const Files& want) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(o.finished) << "the run did not come back";
    EXPECT_EQ(o.out, out);
    EXPECT_EQ(o.exit_code, exit_code);
    EXPECT_TRUE(got == want) << "files: " << describe(got) << "\nwanted: " << describe(want);
}

TYPED_TEST(DosSuite, EmulatorRanEveryCase) {
    Suite& s = *TestFixture::suite_;
    EXPECT_TRUE(s.ran) << s.session.log();
}

TYPED_TEST(DosSuite, ArchivesUnderDos) {
    Suite& s = *TestFixture::suite_;
    for (size_t i = 0; i < s.cases.size(); ++i) {
        const Case& c = s.cases[i];
        int n = static_cast<int>(i);
        expect_run(c.title, s.session.outcome(n), c.out, c.exit_code, list_files(s.session.case_dir(n), "W/X.EXE"),
                   c.after);
    }
}

// Each file a member made bears the member's date and time; each file that
// was there before and is left as it was keeps its own.
TYPED_TEST(DosSuite, FileTimes) {
    if (!TypeParam::kSetsTimes) GTEST_SKIP() << "DOSBox 0.74 sets no file times";
    Suite& s = *TestFixture::suite_;
    for (size_t i = 0; i < s.cases.size(); ++i) {
        const Case& c = s.cases[i];
        SCOPED_TRACE(c.title);
        for (auto& [name, data] : c.after) {
            auto was = c.before.find(name);
            bool kept = was != c.before.end() && was->second == data;
            std::string want = kept ? stamp(kBeforeDate, kBeforeTime) : stamp(fixture::kDate, fixture::kTime);
            EXPECT_EQ(file_stamp(s.session.case_dir(static_cast<int>(i)) + "/" + name), want) << name;
        }
    }
    for (size_t i = 0; i < s.locations.size(); ++i) {
        SCOPED_TRACE(s.locations[i].title);
        for (auto& [name, data] : s.locations[i].after)
            if (fs::path(name).filename() == "A.TXT") {
                EXPECT_EQ(file_stamp(s.session.case_dir(static_cast<int>(s.cases.size() + i)) + "/" + name),
                          stamp(fixture::kDate, fixture::kTime))
                    << name;
            }
    }
    for (const Suite::Builder& b : s.builder) {
        SCOPED_TRACE("mksfx -m " + b.method);
        for (auto& [name, when] : b.times)
            EXPECT_EQ(file_stamp(s.session.case_dir(b.run) + "/W/" + name), stamp(when.first, when.second)) << name;
    }
    EXPECT_EQ(file_stamp(s.session.case_dir(s.brk) + "/W/BIG.BIN"), stamp(kBeforeDate, kBeforeTime))
        << "the file Ctrl-C broke in over";
}

TYPED_TEST(DosSuite, SelfLocationByVersion) {
    Suite& s = *TestFixture::suite_;
    for (size_t i = 0; i < s.locations.size(); ++i) {
        const Location& l = s.locations[i];
        int n = static_cast<int>(s.cases.size() + i);
        expect_run(l.title, s.session.outcome(n), l.out, l.exit_code, list_files(s.session.case_dir(n), "W/X.EXE"),
                   l.after);
    }
}

// A write that falls short ends the run and leaves nothing of the member:
// on the empty floppy, nothing at all; over a file, the file as it was,
// with its time.
TYPED_TEST(DosSuite, FullDiskLosesNothing) {
    Suite& s = *TestFixture::suite_;
    dos::Outcome o = s.session.outcome(s.full);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.out, kBanner + "\r\nBIG.BIN ..Write Error");
    EXPECT_EQ(o.exit_code, 1);
    o = s.session.outcome(s.full + 1);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.out, kBanner + "\r\nKEEP.TXT .\r\n");
    EXPECT_EQ(o.exit_code, 0);
    o = s.session.outcome(s.full + 2);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.out, kBanner + "\r\nKEEP.TXT Overwrite [Y/N] Y ..Write Error");
    EXPECT_EQ(o.exit_code, 1);
    Bytes image = fixture::read_file(s.session.floppy());
    std::vector<dos::DirEntry> left = dos::floppy_root(image);
    ASSERT_EQ(left.size(), 1u) << "the first: " << (left.empty() ? "" : left[0].name);
    EXPECT_EQ(left[0].name, "KEEP.TXT");
    EXPECT_EQ(dos::floppy_file(image, "KEEP.TXT"), kKeep);
    if (TypeParam::kSetsTimes) {
        EXPECT_EQ(stamp(left[0].date, left[0].time), stamp(kKeepDate, kKeepTime));
    }
}

// Ctrl-C while a member is written (BREAK.COM issues int 23h some dots into
// it): exit code 1, the member's unfinished file gone, an existing file of
// its name as it was.
TYPED_TEST(DosSuite, CtrlCMidMemberLosesNothing) {
    Suite& s = *TestFixture::suite_;
    for (int k : {s.brk, s.brk + 1}) {
        bool existing = k == s.brk;
        SCOPED_TRACE(existing ? "over an existing file" : "new name");
        dos::Outcome o = s.session.outcome(k);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.exit_code, 1);
        std::string line = kBanner + "\r\nBIG.BIN " + (existing ? "Overwrite [Y/N] Y " : "");
        EXPECT_EQ(o.out.substr(0, line.size()), line);
        EXPECT_GT(o.out.size(), line.size()) << "no dot before the break";
        EXPECT_EQ(o.out.find_first_not_of('.', line.size()), std::string::npos) << o.out;
        Files got = list_files(s.session.case_dir(k), "W/X.EXE");
        got.erase("W/CTRLC.COM");
        Files want;
        if (existing) want["W/BIG.BIN"] = kKeep;
        EXPECT_TRUE(got == want) << "files: " << describe(got);
    }
}

// Version 2, neither the environment nor the name field: the path found
// below the top of memory opens the file, as start-up copied it out before
// clearing the window.
TYPED_TEST(DosSuite, Version2PlaceBelowMemoryTop) {
    Suite& s = *TestFixture::suite_;
    expect_run("the run that leaves the path", s.session.outcome(s.prep), kBanner + "\r\nPAD.BIN .\r\n", 0,
               list_files(s.session.case_dir(s.prep), "W/X.EXE"), {{"W/PAD.BIN", s.pad}});
    expect_run("version 2", s.session.outcome(s.prep + 1), kBanner + "\r\nA.TXT .\r\n", 0,
               list_files(s.session.case_dir(s.prep + 1), "W/X.EXE"), {{"W/SUB/A.TXT", bytes("real")}});
}

// Self-extracting files as the builder makes them, every method.
TYPED_TEST(DosSuite, BuilderOutputExtracts) {
    Suite& s = *TestFixture::suite_;
    if (s.builder.empty()) GTEST_SKIP() << fixture::build_path("mksfx") << " is not built";
    Files want;
    for (auto& [name, data] : builder_inputs()) want["W/" + name] = data;
    for (const Suite::Builder& b : s.builder) {
        SCOPED_TRACE("mksfx -m " + b.method);
        ASSERT_FALSE(b.out.empty()) << "mksfx failed: " << b.err;
        expect_run("builder", s.session.outcome(b.run), b.out, 0, list_files(s.session.case_dir(b.run), "W/X.EXE"),
                   want);
    }
}

// Nothing a case does may reach the root of the drive.
TYPED_TEST(DosSuite, NothingLandsInTheRoot) {
    Suite& s = *TestFixture::suite_;
    for (auto& e : fs::directory_iterator(s.session.root())) {
        std::string name = e.path().filename().string();
        if (e.is_directory()) continue;
        EXPECT_TRUE(name == "RUN.BAT" || name == "dosbox.conf" || name == "A.IMG") << name;
    }
}

// The same cases through the Linux stub, against the same expectations.
void run_on_linux(decltype(Case::linux) kind) {
    std::string stub = fixture::build_path("sfxstub");
    if (!fs::exists(stub)) GTEST_SKIP() << stub << " is not built";
    for (const Case& c : make_cases()) {
        if (c.linux != kind) continue;
        fixture::TempDir dir;
        fs::create_directories(dir / "W");
        put_files(dir.path(), c.before);
        fixture::write_file(dir / "W/X.EXE", make_sfx(stub, c.archive, "X.EXE"), 0755);
        fixture::RunOptions options;
        options.cwd = dir / "W";
        options.input = c.keys;
        fixture::RunResult r = fixture::run_program({dir / "W/X.EXE"}, options);
        dos::Outcome o;
        o.finished = r.signal == 0;
        o.exit_code = r.exit_code;
        o.out = r.out;
        expect_run(c.title, o, c.out, c.exit_code, list_files(dir.path(), "W/X.EXE"), c.after);
    }
}

TEST(LinuxStubAgrees, SameCasesSameBytes) { run_on_linux(Case::ALIKE); }

// An archive made for DOS may hold names like "..\\X" or "C:X"; the Linux
// stub is to refuse them as the DOS stub does, so that one archive shows
// one console on both.
TEST(LinuxStubAgrees, RefusesDosPathForms) { run_on_linux(Case::BACKSLASH_FORM); }

}  // namespace
