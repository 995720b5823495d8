// End-to-end tests of the reading side of build/mksfx, `list` and `test`,
// on files in a temporary directory: what is not a self-extracting file,
// what is not a regular file, archives that are broken or cut short,
// member names the extractor refuses or treats in its own way, and a file
// over 4 GB. Each case checks the exact message on standard error, the
// exit code and, where there is one, the output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"
#include "archive/member_header.h"
#include "archive/sha256.h"
#include "process.h"
#ifdef KIV_DOS_CPU
#include "archive/crc16.h"
#include "archive/name_field.h"
#include "dos_cpu.h"
#endif

namespace {

using fixture::Bytes;
using fixture::Member;
using fixture::RunResult;
using fixture::TempDir;

RunResult mksfx(std::vector<std::string> args) {
    args.insert(args.begin(), fixture::build_path("mksfx"));
    fixture::RunOptions o;
    o.no_stdin = true;
    o.timeout_seconds = 20;
    return fixture::run_program(args, o);
}

Bytes dos_stub() {
    Bytes stub = fixture::read_file(fixture::build_path("sfxstub.exe"));
    EXPECT_TRUE(mksfx::set_name_field(stub, "T.SFX"));
    return stub;
}

Bytes linux_stub() { return fixture::read_file(fixture::build_path("sfxstub")); }

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void put_le(Bytes& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Where the Linux stub keeps the offset it reads its archive from: the
// four bytes after its tag.
size_t offset_field(const Bytes& stub) {
    const std::string tag = "KIVSFXOF";
    auto at = std::search(stub.begin(), stub.end(), tag.begin(), tag.end());
    EXPECT_NE(at, stub.end());
    return static_cast<size_t>(at - stub.begin()) + tag.size();
}

// A 64-bit little-endian ELF header with the given table fields, a name
// field after it and room up to `size` bytes.
Bytes elf(uint64_t phoff, uint16_t phnum, uint64_t shoff, uint16_t shnum, size_t size = 512) {
    Bytes b(size, 0);
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = 2, b[5] = 1;
    put_le(b, 32, phoff, 8);
    put_le(b, 40, shoff, 8);
    put_le(b, 54, 56, 2);
    put_le(b, 56, phnum, 2);
    put_le(b, 58, 64, 2);
    put_le(b, 60, shnum, 2);
    const std::string field = "Rename to T.SFX";
    std::copy(field.begin(), field.end(), b.begin() + 100);
    return b;
}

// An MZ header declaring `size` bytes, with a name field at 64 unless
// `field` is false.
Bytes mz(size_t size, bool field = true, size_t file_size = 0) {
    Bytes b(file_size ? file_size : size, 0);
    b[0] = 'M', b[1] = 'Z';
    put_le(b, 2, size % 512, 2);
    put_le(b, 4, (size + 511) / 512, 2);
    if (field) {
        const std::string f = "Rename to T.SFX";
        std::copy(f.begin(), f.end(), b.begin() + 64);
    }
    return b;
}

// A PE file of `file_size` bytes: the MZ header (with the name field at
// 64) pointing at "PE\0\0" at 0x80, no optional header, and `sections`
// entries in its table, each `raw` bytes of file data from `at`.
Bytes pe(size_t file_size, uint32_t sections, uint32_t at, uint32_t raw) {
    Bytes b = mz(file_size);
    put_le(b, 0x3C, 0x80, 4);
    b[0x80] = 'P', b[0x81] = 'E';
    if (b.size() < 0x98) return b;
    put_le(b, 0x86, sections, 2);
    for (size_t i = 0; i < sections && 0x98 + 40 * i + 40 <= b.size(); ++i) {
        put_le(b, 0x98 + 40 * i + 16, raw, 4);
        put_le(b, 0x98 + 40 * i + 20, at, 4);
    }
    return b;
}

const Bytes kArchive = fixture::archive({fixture::stored("A.TXT", fixture::bytes("alpha\r\n"))});

struct BadFile {
    const char* what;
    Bytes file;
    std::string message;  // after "mksfx: PATH: "
};

// Files that are no self-extracting file of this layout: both commands
// refuse them with the same message and exit code 1, and print nothing.
TEST(MksfxRead, RefusesWhatIsNotASelfExtractingFile) {
    Bytes past_the_end = linux_stub();
    const size_t linux_size = past_the_end.size();
    put_le(past_the_end, offset_field(past_the_end), linux_size + kArchive.size() + 1, 4);
    Bytes no_field_in_stub = join(mz(600, false), join(fixture::bytes("Rename to T.SFX"), kArchive));

    const std::vector<BadFile> cases = {
        {"noise", fixture::noise(3000), "not a self-extracting file (no MS-DOS, PE or ELF executable header)"},
        {"empty", {}, "not a self-extracting file (no MS-DOS, PE or ELF executable header)"},
        {"bare MS-DOS stub", dos_stub(), "not a self-extracting file (nothing follows its stub)"},
        {"bare Linux stub", linux_stub(), "not a self-extracting file (nothing follows its stub)"},
        {"MZ without a name field", join(mz(600, false), kArchive),
         "not a self-extracting file (its stub has no name field)"},
        {"name field only after the stub", no_field_in_stub, "not a self-extracting file (its stub has no name field)"},
        {"MZ cut short", Bytes{'M', 'Z', 1, 0, 1, 0, 0, 0, 0, 0},
         "not a self-extracting file (its MS-DOS executable header is cut short or unsound)"},
        {"MZ of no pages", join(mz(0, true, 600), kArchive),
         "not a self-extracting file (its MS-DOS executable header is cut short or unsound)"},
        {"MZ larger than the file", mz(70000, true, 2000),
         "not a self-extracting file (its executable headers declare 70000 bytes, more than the file's 2000)"},
        {"ELF program headers past 2^64", join(elf(~uint64_t{0} - 8, 1, 0, 0), kArchive),
         "not a self-extracting file (its executable headers declare an offset past 2^64)"},
        {"ELF section headers past 2^64", join(elf(64, 0, ~uint64_t{0} - 100, 2), kArchive),
         "not a self-extracting file (its executable headers declare an offset past 2^64)"},
        {"ELF sections past the end", join(elf(64, 0, 1u << 20, 1), kArchive),
         "not a self-extracting file (its executable headers declare 1048640 bytes, more than the file's " +
             std::to_string(512 + kArchive.size()) + ")"},
        // A Windows stub: the farthest end of its sections' file bytes.
        {"PE header cut short", pe(0x84, 0, 0, 0), "not a self-extracting file (its PE header is cut short)"},
        {"PE section table past the end", join(pe(0x400, 60000, 0x200, 0x100), kArchive),
         "not a self-extracting file (its executable headers declare " + std::to_string(0x98 + 40 * 60000) +
             " bytes, more than the file's " + std::to_string(0x400 + kArchive.size()) + ")"},
        {"PE sections past the end", join(pe(0x400, 1, 0x200, 0x100000), kArchive),
         "not a self-extracting file (its executable headers declare " + std::to_string(0x200 + 0x100000) +
             " bytes, more than the file's " + std::to_string(0x400 + kArchive.size()) + ")"},
        {"PE sections past 2^32", join(pe(0x400, 1, 0xFFFFFF00, 0x1000), kArchive),
         "not a self-extracting file (its executable headers declare " + std::to_string(0xFFFFFF00ull + 0x1000) +
             " bytes, more than the file's " + std::to_string(0x400 + kArchive.size()) + ")"},
        {"ELF header cut short", Bytes{0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0},
         "not a self-extracting file (its ELF header is cut short or unsound)"},
        {"ELF of no class", join(Bytes{0x7F, 'E', 'L', 'F', 0, 1}, Bytes(600, 0)),
         "not a self-extracting file (its ELF header is cut short or unsound)"},
        {"Linux stub that reads past the end", join(past_the_end, kArchive),
         "not a self-extracting file (its stub reads its archive from offset " +
             std::to_string(linux_size + kArchive.size() + 1) + ", and the file ends at " +
             std::to_string(linux_size + kArchive.size()) + ")"},
    };
    TempDir dir;
    for (const BadFile& c : cases) {
        fixture::write_file(dir / "F", c.file);
        for (const char* command : {"list", "test"}) {
            RunResult r = mksfx({command, dir / "F"});
            EXPECT_EQ(r.exit_code, 1) << c.what << ", " << command;
            EXPECT_EQ(r.err, "mksfx: " + dir / "F" + ": " + c.message + "\n") << c.what << ", " << command;
            EXPECT_EQ(r.out, "") << c.what << ", " << command;
        }
    }
}

// mksfx itself is an ELF file whose headers cover all of it, with the stubs
// (and so "Rename to ") inside: nothing follows. With an archive appended
// it is a stub that is not kivsfx's, read by its headers, as test says.
TEST(MksfxRead, AnOrdinaryExecutableIsNoStubOfOurs) {
    TempDir dir;
    Bytes program = fixture::read_file(fixture::build_path("mksfx"));
    fixture::write_file(dir / "P", program);
    RunResult r = mksfx({"test", dir / "P"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "mksfx: " + dir / "P" + ": not a self-extracting file (nothing follows its stub)\n");
    fixture::write_file(dir / "P", join(program, kArchive));
    r = mksfx({"test", dir / "P"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "mksfx: warning: " + dir / "P" + ": the stub is not one of kivsfx's; the archive is read from the "
                     "end its executable header declares, offset " + std::to_string(program.size()) + "\n");
    EXPECT_EQ(r.out, "A.TXT        OK\n" + dir / "P" + ": 1 member OK\n");
}

// A FIFO without a writer would hold a plain open() for ever; the run's
// timeout turns such a hang into a failure. A directory and a device are
// refused as well, before anything is read from them.
TEST(MksfxRead, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((dir / "dir").c_str(), 0755), 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir / "fifo", "not a regular file (a FIFO)"},
        {dir / "dir", "not a regular file (a directory)"},
        {"/dev/null", "not a regular file (a device)"},
        {dir / "none", "cannot open: No such file or directory"},
    };
    for (const auto& c : cases)
        for (const char* command : {"list", "test"}) {
            RunResult r = mksfx({command, c.first});
            EXPECT_EQ(r.exit_code, 1) << c.first << ", " << command << ", signal " << r.signal;
            EXPECT_EQ(r.err, "mksfx: " + c.first + ": " + c.second + "\n") << command;
        }
}

const std::string kHeader = "Name          Method    Original      Packed  Ratio  Date       Time\n";

std::string list_line(const std::string& name, size_t size) {
    char line[200];
    std::snprintf(line, sizeof line, "%-12s  -kv0-  %10zu  %10zu 100.0%%  2026-12-22 11:30:44\n", name.c_str(), size,
                  size);
    return line;
}

std::string total_line(size_t members, uint64_t size) {
    char line[200];
    std::snprintf(line, sizeof line, "%-12s  %-5s  %10llu  %10llu 100.0%%\n",
                  (std::to_string(members) + (members == 1 ? " member" : " members")).c_str(), "",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(size));
    return line;
}

// A line of test's report: the name as printed, then what became of it.
std::string line(const std::string& shown, const std::string& what = "OK") {
    char text[300];
    std::snprintf(text, sizeof text, "%-12s %s\n", shown.c_str(), what.c_str());
    return text;
}

const std::string kDirectory = "directory entry: nothing is created";

// A file cut at a member boundary reads as a whole archive to the
// extractor, which stops there with success; list and test show what is
// there and then say that the closing byte is missing, exit 1.
TEST(MksfxRead, ReportsAnArchiveCutShort) {
    std::vector<Member> members = {fixture::stored("A.TXT", fixture::bytes("alpha\r\n")),
                                   fixture::stored("B.TXT", fixture::bytes("beta\r\n")),
                                   fixture::stored("C.TXT", fixture::bytes("gamma\r\n"))};
    TempDir dir;
    const std::string path = dir / "T.SFX";
    // The whole archive, then only its first member.
    fixture::write_file(path, join(dos_stub(), fixture::archive(members, false)));
    RunResult r = mksfx({"list", path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kHeader + list_line("A.TXT", 7) + list_line("B.TXT", 6) + list_line("C.TXT", 7) + total_line(3, 20));
    EXPECT_EQ(r.err, "mksfx: " + path + ": the archive has no closing zero byte after its 3 members: probably cut short\n");
    r = mksfx({"test", path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "A.TXT        OK\nB.TXT        OK\nC.TXT        OK\n");
    EXPECT_EQ(r.err, "mksfx: " + path + ": the archive has no closing zero byte after its 3 members: probably cut short\n");

    fixture::write_file(path, join(dos_stub(), fixture::archive({members[0]}, false)));
    r = mksfx({"test", "-q", path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mksfx: " + path + ": the archive has no closing zero byte after its 1 member: probably cut short\n");

    // The closing byte alone is a sound empty archive.
    fixture::write_file(path, join(dos_stub(), Bytes{0}));
    r = mksfx({"test", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, path + ": 0 members OK\n");
}

// list -v adds each header's CRC-16 (four hex digits), its level byte (in
// decimal) and its attribute byte (two hex digits), whatever they hold,
// which the extractor does not look at; a header with further bytes after
// its CRC is listed as any other.
TEST(MksfxRead, ListVerboseShowsTheCrcLevelAndAttribute) {
    Member plain = fixture::stored("A.TXT", fixture::bytes("alpha\r\n"));
    Member odd = fixture::stored("READ.ME", fixture::bytes("x"));
    odd.header.level = 2;
    odd.header.attribute = 0x01;
    odd.header.extra = fixture::bytes("xyz");
    Member empty = fixture::stored("E", {});
    empty.header.level = 255;
    empty.header.attribute = 0xFF;
    TempDir dir;
    const std::string path = dir / "T.SFX";
    fixture::write_file(path, join(linux_stub(), fixture::archive({plain, odd, empty})));
    auto hex = [](const std::string& bytes) {
        char crc[8];
        std::snprintf(crc, sizeof crc, "%04X", mksfx::crc16(fixture::bytes(bytes)));
        return std::string(crc);
    };
    const std::string verbose_header = kHeader.substr(0, kHeader.size() - 1) + "      CRC   Level  Attr\n";
    RunResult r = mksfx({"list", "-v", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, verbose_header +
                         "A.TXT         -kv0-           7           7 100.0%  2026-12-22 11:30:44  " + hex("alpha\r\n") + "      0    20\n"
                         "READ.ME       -kv0-           1           1 100.0%  2026-12-22 11:30:44  " + hex("x") + "      2    01\n"
                         "E             -kv0-           0           0      -  2026-12-22 11:30:44  0000    255    FF\n" +
                         total_line(3, 8));
    EXPECT_EQ(r.err, "");
    // Without -v the same members in the plain columns.
    r = mksfx({"list", path});
    EXPECT_EQ(r.out, kHeader + list_line("A.TXT", 7) + list_line("READ.ME", 1) +
                         "E             -kv0-           0           0      -  2026-12-22 11:30:44\n" + total_line(3, 8));

    // Its long form and its place after the file take the same listing.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "--verbose", path},
                                                std::vector<std::string>{"list", path, "-v"}}) {
        RunResult again = mksfx(args);
        EXPECT_EQ(again.exit_code, 0) << args[1];
        EXPECT_EQ(again.out.substr(0, verbose_header.size()), verbose_header) << args[1];
    }
}

// A stored member whose sizes differ: the extractor copies its original
// size and reads the next header from there, here a zero byte inside the
// packed data, which ends the archive, so that B.TXT is never extracted.
// list and test walk it so too, and test names the member of two sizes.
TEST(MksfxRead, AStoredMemberIsWalkedByItsOriginalSize) {
    Member a = fixture::stored("A.TXT", fixture::bytes(std::string("abc\0junk", 8)));
    a.header.original_size = 3;
    a.header.crc = mksfx::crc16(fixture::bytes("abc"));
    TempDir dir;
    const std::string path = dir / "T.SFX";
    fixture::write_file(path, join(dos_stub(), fixture::archive({a, fixture::stored("B.TXT", fixture::bytes("b"))})));
    RunResult r = mksfx({"list", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("B.TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nA.TXT         -kv0-           3           8 266.7%"), std::string::npos) << r.out;
    r = mksfx({"test", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, line("A.TXT") + path + ": 1 member OK\n");
    EXPECT_EQ(r.err, "mksfx: warning: " + path + ": A.TXT: a stored member of two sizes, packed 8 and original 3: "
                     "the extractor copies 3 bytes and reads its next header after them, but passes over 8 after "
                     "the answer N to its overwrite question and reads one there\n");
}

// The regular files in dir but `skip`, by name.
std::map<std::string, Bytes> files_in(const std::string& dir, const std::string& skip) {
    std::map<std::string, Bytes> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != skip) out[e.path().filename()] = fixture::read_file(e.path());
    return out;
}

// Archives broken inside: the message names the fault and its offset,
// and the member where its data is cut short; list shows the members
// before it, test tests them and extract extracts them, as the extractor
// does before it stops at the fault. A member cut short is begun by the
// extractor, which stops inside it: test says with what, extract does
// not write it.
TEST(MksfxRead, ReportsABrokenArchive) {
    Bytes stub = dos_stub();
    const size_t a = stub.size();
    Member first = fixture::stored("A.TXT", fixture::bytes("alpha\r\n"));
    const size_t b = a + first.header.encode().size() + 7;  // the second header
    Bytes good = fixture::archive({first, fixture::stored("B.TXT", fixture::bytes("beta\r\n"))});
    Bytes cut_header(good.begin(), good.begin() + static_cast<long>(b - a + 10));
    Bytes cut_data(good.begin(), good.end() - 3);
    Bytes checksum = good;
    checksum[b - a + 1] ^= 1;
    struct Case {
        const char* what;
        Bytes archive;
        std::string message;
        std::string stops = "";  // the extractor's message inside a member cut short; "" for none
    };
    const std::vector<Case> cases = {
        {"header cut short", cut_header, "member header cut short at offset " + std::to_string(b)},
        {"data cut short", cut_data,
         "B.TXT: member data cut short: 4 of its 6 bytes are in the file (its header at offset " + std::to_string(b) + ")",
         "Broken file  Error"},
        {"checksum", checksum, "member header checksum wrong at offset " + std::to_string(b)},
        {"method", fixture::archive({first, fixture::with_id(fixture::stored("B.TXT", {}), "-kv3-")}),
         "unknown method \"-kv3-\" at offset " + std::to_string(b)},
    };
    TempDir dir;
    const std::string path = dir / "T.SFX";
    for (const Case& c : cases) {
        fixture::write_file(path, join(stub, c.archive));
        RunResult r = mksfx({"list", path});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.err, "mksfx: " + path + ": " + c.message + "\n") << c.what;
        EXPECT_EQ(r.out, kHeader + list_line("A.TXT", 7) + total_line(1, 7))
            << c.what;
        // The extractor makes A.TXT before it stops at the fault; test
        // tests it first.
        r = mksfx({"test", path});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.out, line("A.TXT")) << c.what;
        EXPECT_EQ(r.err, "mksfx: " + path + ": " + c.message +
                             (c.stops.empty() ? "" : ": the extractor stops at it with \"" + c.stops + "\"") + "\n")
            << c.what;
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        r = mksfx({"extract", "-d", dir / "out", path});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.out, "extracted A.TXT\n" + path + ": 1 extracted, 1 failed\n") << c.what;
        EXPECT_EQ(r.err, "mksfx: " + path + ": " + c.message + (c.stops.empty() ? "" : "; not extracted") + "\n")
            << c.what;
        EXPECT_EQ(files_in(dir / "out", ""), (std::map<std::string, Bytes>{{"A.TXT", fixture::bytes("alpha\r\n")}}))
            << c.what;
    }
}

const std::string kStops = ": the extractor stops at it with \"Write Error\"";

// What each name makes on each stub, and what test says of it, is the
// table of member names (name_table_test.cpp). A directory entry's data is
// not skipped: here it is the header of an empty member, which the
// extractor reads next.
TEST(MksfxRead, TestReadsADirectoryEntrysDataAsTheNextHeader) {
    TempDir dir;
    const std::string path = dir / "T.SFX";
    Bytes e = fixture::stored("E", {}).header.encode();
    fixture::write_file(path, join(linux_stub(), fixture::archive({fixture::directory("DATA", e)})));
    RunResult r = mksfx({"test", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, line("DATA/", kDirectory + "; its 25 bytes of data are read as the next header") + line("E") +
                         path + ": 2 members OK\n");
}

// Two members for one file: the extractor asks before the second replaces
// the first (on MS-DOS names that differ only in case are one file); a
// file where a later member needs a directory stops the run.
TEST(MksfxRead, TestWarnsOfTwoMembersForOneFileAndStopsAtAFileInTheWay) {
    TempDir dir;
    const std::string path = dir / "T.SFX";
    const std::string warning = ": a second member for the same file: the extractor asks whether to overwrite the first\n";
    auto run = [&](const Bytes& stub, const std::vector<std::string>& names) {
        std::vector<Member> members;
        for (const std::string& n : names) members.push_back(fixture::stored(n, fixture::bytes("x")));
        fixture::write_file(path, join(stub, fixture::archive(members)));
        return mksfx({"test", "-q", path});
    };
    RunResult r = run(dos_stub(), {"A.TXT", "B.TXT", "a.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "mksfx: warning: " + path + ": a.txt" + warning);
    r = run(linux_stub(), {"A.TXT", "a.txt", "./A.TXT"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "mksfx: warning: " + path + ": ./A.TXT" + warning);
    r = run(linux_stub(), {"A", "A/B"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "mksfx: " + path + ": A/B: its directory is a file that an earlier member makes" + kStops + "\n");
    // Names are printed escaped in list too.
    fixture::write_file(path, join(linux_stub(), fixture::archive({fixture::stored("\x1b]0;X\x07", {})})));
    r = mksfx({"list", path});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("\n\\x1B]0;X\\x07  -kv0-  "), std::string::npos) << r.out;
}

// A file of over 4 GB, sparse: two stored members of 2.2 GB of zeros (their
// CRC-16 is 0) and the closing byte. Headers past 4 GB are read and
// reported at their true offsets.
TEST(MksfxRead, ReadsAFileOver4GB) {
    const uint32_t big = 2200000000u;
    TempDir dir;
    const std::string path = dir / "T.SFX";
    Bytes stub = dos_stub();
    auto header = [&](const std::string& name) {
        Member m = fixture::stored(name, {});
        m.header.packed_size = m.header.original_size = big;
        return m.header.encode();
    };
    Bytes h1 = header("ZERO1.BIN"), h2 = header("ZERO2.BIN");
    const uint64_t second = stub.size() + h1.size() + uint64_t{big};
    const uint64_t end = second + h2.size() + big;
    auto write = [&](uint8_t checksum_flip) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        Bytes h = h2;
        h[1] ^= checksum_flip;
        ASSERT_EQ(::pwrite(fd, stub.data(), stub.size(), 0), static_cast<ssize_t>(stub.size()));
        ASSERT_EQ(::pwrite(fd, h1.data(), h1.size(), static_cast<off_t>(stub.size())), static_cast<ssize_t>(h1.size()));
        ASSERT_EQ(::pwrite(fd, h.data(), h.size(), static_cast<off_t>(second)), static_cast<ssize_t>(h.size()));
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(end + 1)), 0);
        ::close(fd);
    };
    write(0);
    RunResult r = mksfx({"list", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kHeader + list_line("ZERO1.BIN", big) + list_line("ZERO2.BIN", big) + total_line(2, 2 * uint64_t{big}));
    write(1);
    for (const char* command : {"list", "test"}) {
        r = mksfx({command, path});
        EXPECT_EQ(r.exit_code, 1) << command;
        EXPECT_EQ(r.err, "mksfx: " + path + ": member header checksum wrong at offset " + std::to_string(second) + "\n")
            << command;
    }
}

// An archive of one stored member, closed.
Bytes one_member(const std::string& name) {
    return fixture::archive({fixture::stored(name, fixture::bytes(name + " bytes\r\n"))});
}

// The archive is read where the stub's own code reads it. A file that
// holds two archives, RUNS.TXT's and SEEN.TXT's after it, and whose
// headers lead elsewhere than its stub's code: the MS-DOS stub with its MZ
// header's size raised over the first archive (MS-DOS loads that with the
// image; the code seeks to its own size), the Linux stub with a byte of
// its offset field's tag changed and the offset after it raised to the
// second (the code reads the offset alone). test tests the members the
// stub reads, names both offsets and fails; list and extract read them
// too, and warn. The stub itself, run on the file (the MS-DOS one in the
// CPU harness, where it is built), extracts the same member. Stubs that
// are not kivsfx's (an MZ and an ELF file of a few hundred bytes with a
// name field) are read where their headers end, and test says so; the
// stubs as built draw no word.
TEST(MksfxRead, TheArchiveIsReadWhereTheStubReadsIt) {
    const Bytes runs = one_member("RUNS.TXT"), seen = one_member("SEEN.TXT");
    const Bytes dos = dos_stub(), lin = linux_stub();
    const std::string covered = std::to_string(dos.size() + runs.size());
    Bytes raised = join(join(dos, runs), seen);
    put_le(raised, 2, (dos.size() + runs.size()) % 512, 2);
    put_le(raised, 4, (dos.size() + runs.size() + 511) / 512, 2);
    Bytes tag_changed = join(join(lin, runs), seen);
    const size_t field = offset_field(lin);
    tag_changed[field - 3] ^= 0x20;
    put_le(tag_changed, field, lin.size() + runs.size(), 4);
    enum Run { NONE, LINUX, DOS };
    struct Case {
        const char* what;
        Bytes file;
        std::string member;        // what the stub extracts
        std::string disagreement;  // of the headers with the stub's code; "" for none
        std::string note;          // test's warning; "" for none
        Run run;
    };
    const std::string foreign =
        "the stub is not one of kivsfx's; the archive is read from the end its executable header declares, offset ";
    const std::vector<Case> cases = {
        {"MS-DOS header raised", raised, "RUNS.TXT",
         "its executable headers declare " + covered + " bytes, but its stub reads its archive from offset " +
             std::to_string(dos.size()),
         "", DOS},
        {"Linux tag changed, offset raised", tag_changed, "SEEN.TXT",
         "its executable headers declare " + std::to_string(lin.size()) +
             " bytes, but its stub reads its archive from offset " + std::to_string(lin.size() + runs.size()),
         "", LINUX},
        {"MS-DOS stub as built", join(dos, runs), "RUNS.TXT", "", "", DOS},
        {"Linux stub as built", join(lin, runs), "RUNS.TXT", "", "", LINUX},
        {"foreign MZ", join(mz(600), runs), "RUNS.TXT", "", foreign + "600", NONE},
        {"foreign ELF", join(elf(64, 0, 448, 1), runs), "RUNS.TXT", "", foreign + "512", NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "F";
        fixture::write_file(path, c.file, 0755);
        const std::map<std::string, Bytes> extracted = {{c.member, fixture::bytes(c.member + " bytes\r\n")}};
        auto warning = [&](const std::string& verb) {
            return c.disagreement.empty() ? ""
                                          : "mksfx: warning: " + path + ": " + c.disagreement + "; the members " + verb +
                                                " are those it reads\n";
        };
        RunResult r = mksfx({"test", path});
        const bool fails = !c.disagreement.empty();
        EXPECT_EQ(r.exit_code, fails ? 1 : 0);
        EXPECT_EQ(r.out, line(c.member) + (fails ? "" : path + ": 1 member OK\n"));
        EXPECT_EQ(r.err, (c.note.empty() ? "" : "mksfx: warning: " + path + ": " + c.note + "\n") +
                             (fails ? "mksfx: " + path + ": " + c.disagreement + "; the members tested are those it reads\n"
                                    : ""));
        r = mksfx({"list", path});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("\n" + c.member + " "), std::string::npos) << r.out;
        EXPECT_EQ(r.err, warning("listed"));
        ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
        r = mksfx({"extract", "-q", "-d", dir / "out", path});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, warning("extracted"));
        EXPECT_EQ(files_in(dir / "out", ""), extracted);
        if (c.run == LINUX) {
            fixture::RunOptions o;
            o.cwd = dir / "out";
            o.no_stdin = true;
            ASSERT_EQ(::system(("rm -f " + dir / "out/*").c_str()), 0);
            r = fixture::run_program({path}, o);
            EXPECT_EQ(r.exit_code, 0) << r.out;
            EXPECT_EQ(files_in(dir / "out", ""), extracted);
        }
#ifdef KIV_DOS_CPU
        if (c.run == DOS) {
            doscpu::Disk disk;
            disk.put("W/X.EXE", c.file);
            doscpu::Record run = doscpu::run(disk, doscpu::Options());
            EXPECT_EQ(run.exit_code, 0) << doscpu::summary(run);
            EXPECT_EQ(doscpu::file_bytes(run, "W/X.EXE"), (std::map<std::string, Bytes>{
                                                               {"W/" + c.member, extracted.begin()->second}}));
        }
#endif
    }
}

// The digest by which the stubs of earlier releases are known: the
// standard's own examples, the long one fed in pieces of every size from
// 1 to 97 bytes, so that pieces end on, before and after block edges.
TEST(MksfxRead, TheKnownStubsDigestIsSha256) {
    auto hex = [](const mksfx::Sha256::Digest& d) {
        std::string s;
        for (uint8_t b : d) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
        return s;
    };
    auto of = [&](const std::string& text) {
        mksfx::Sha256 sha;
        sha.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return hex(sha.finish());
    };
    EXPECT_EQ(of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const std::string million(1000000, 'a');
    mksfx::Sha256 sha;
    for (size_t at = 0, piece = 1; at < million.size(); at += piece, piece = piece % 97 + 1)
        sha.add(reinterpret_cast<const uint8_t*>(million.data()) + at, std::min(piece, million.size() - at));
    EXPECT_EQ(hex(sha.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
