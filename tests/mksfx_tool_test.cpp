// End-to-end tests of build/mksfx: self-extracting files made from real
// files in a temporary directory, run through the real build/sfxstub, and
// checked by console bytes, exit code, extracted bytes and file times; its
// refusals and their messages; `list` and `test`.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"
#include "archive/executable.h"
#include "archive/name_field.h"
#include "compress/bit_writer.h"
#include "compress/stream_compressor.h"
#include "process.h"

namespace {

using fixture::Bytes;
using fixture::RunResult;
using fixture::TempDir;

const std::string kBanner = "Kiv's SFX 2.54 S\r\n";

std::string mksfx_path() { return fixture::build_path("mksfx"); }

RunResult mksfx(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), mksfx_path());
    fixture::RunOptions o;
    o.cwd = cwd;
    o.no_stdin = true;
    return fixture::run_program(args, o);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// 2024-06-01 12:34:56 local time: an even second, so that the two-second
// steps of the MS-DOS time keep it exactly.
time_t fixed_time() {
    struct tm tm = {};
    tm.tm_year = 124, tm.tm_mon = 5, tm.tm_mday = 1, tm.tm_hour = 12, tm.tm_min = 34, tm.tm_sec = 56;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void write_dated(const std::string& path, const Bytes& data, time_t when) {
    fixture::write_file(path, data);
    struct timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(path.c_str(), tv), 0);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Prose with repeats near and far, a skewed alphabet and CR LF line ends.
Bytes prose(size_t size, uint32_t seed) {
    static const char* const words[] = {"self ", "extracting ", "file ", "the ", "of ", "window ", "member ",
                                        "and ", "header ", "code ", "length ", "block ", "\r\n", "a ", "bits "};
    Bytes out;
    uint32_t x = seed * 747796405u + 1;
    while (out.size() < size) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        const char* w = words[(x >> 7) % 15];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(size);
    return out;
}

// Machine-code-like bytes: a few opcodes with little-endian offsets.
Bytes binary(size_t size, uint32_t seed) {
    Bytes out;
    uint32_t x = seed + 12345;
    while (out.size() < size) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        static const uint8_t ops[] = {0x48, 0x89, 0xE8, 0x8B, 0x0F, 0xC3, 0x00, 0xFF};
        out.push_back(ops[x & 7]);
        if (x & 8) {
            uint32_t off = (x >> 8) & 0x3FF;
            out.push_back(static_cast<uint8_t>(off));
            out.push_back(static_cast<uint8_t>(off >> 8));
            out.push_back(0);
            out.push_back(0);
        }
    }
    out.resize(size);
    return out;
}

size_t dots(size_t size, bool stored) {
    size_t run = stored ? 65280 : 32768;
    return (size + run - 1) / run;
}

struct Input {
    std::string name;
    Bytes data;
};

// Writes the inputs (dated fixed_time()) into dir/in, builds dir/OUT with
// mksfx, runs it in dir/out and checks console, exit code, bytes and
// times; then `mksfx test` on it. Returns the packed method of each member
// from `mksfx list`.
std::vector<std::string> make_and_extract(const std::vector<Input>& inputs, const std::vector<std::string>& options,
                                          const std::string& what) {
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    ::mkdir((dir / "out").c_str(), 0755);
    std::vector<std::string> args = options;
    args.push_back("-q");
    args.push_back("-o");
    args.push_back(dir / "TEST.SFX");
    for (const Input& in : inputs) {
        write_dated(dir / "in" + "/" + in.name, in.data, fixed_time());
        args.push_back(dir / "in" + "/" + in.name);
    }
    RunResult made = mksfx(args);
    EXPECT_EQ(made.exit_code, 0) << what << ": " << made.err;
    EXPECT_EQ(made.out, "") << what;

    RunResult listed = mksfx({"list", dir / "TEST.SFX"});
    EXPECT_EQ(listed.exit_code, 0) << what << ": " << listed.err;
    std::vector<std::string> methods;
    size_t line = listed.out.find('\n');
    for (size_t i = 0; i < inputs.size() && line != std::string::npos; ++i) {
        methods.push_back(listed.out.substr(line + 1 + 14, 5));
        line = listed.out.find('\n', line + 1);
    }

    fixture::RunOptions o;
    o.cwd = dir / "out";
    RunResult run = fixture::run_program({dir / "TEST.SFX"}, o);
    std::string expected = kBanner;
    for (size_t i = 0; i < inputs.size(); ++i) {
        bool stored = i < methods.size() && methods[i] == "-kv0-";
        expected += "\r\n" + inputs[i].name + " " + std::string(dots(inputs[i].data.size(), stored), '.');
    }
    expected += "\r\n";
    EXPECT_EQ(run.exit_code, 0) << what;
    EXPECT_EQ(run.out, expected) << what;
    for (const Input& in : inputs) {
        std::string path = dir / "out" + "/" + in.name;
        EXPECT_EQ(fixture::read_file(path), in.data) << what << ": " << in.name;
        struct stat st = {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << what << ": " << in.name;
        EXPECT_EQ(st.st_mtime, fixed_time()) << what << ": " << in.name;
    }

    RunResult tested = mksfx({"test", "-q", dir / "TEST.SFX"});
    EXPECT_EQ(tested.exit_code, 0) << what << ": " << tested.err;
    return methods;
}

// ---------------------------------------------------------------------------
// Round trips through the real stub.

TEST(MksfxRoundTrip, OneFileEach) {
    struct Case {
        const char* what;
        Bytes data;
        const char* method;  // expected in the listing
    };
    const Case cases[] = {
        {"empty file", {}, "-kv0-"},
        {"one byte", {'x'}, "-kv0-"},
        {"64 KB of one byte", Bytes(65536, 'A'), "-kv6-"},
        {"random data is stored", fixture::noise(100000, 7), "-kv0-"},
        {"text", prose(40000, 1), "-kv6-"},
        {"binary", binary(50000, 2), "-kv6-"},
        {"32,767 bytes", prose(32767, 3), "-kv6-"},
        {"32,768 bytes", prose(32768, 4), "-kv6-"},
        {"32,769 bytes", prose(32769, 5), "-kv6-"},
        {"65,535 bytes", binary(65535, 6), "-kv6-"},
        {"65,536 bytes", binary(65536, 7), "-kv6-"},
        {"65,537 bytes", binary(65537, 8), "-kv6-"},
    };
    for (const Case& c : cases) {
        auto methods = make_and_extract({{"FILE.DAT", c.data}}, {}, c.what);
        ASSERT_EQ(methods.size(), 1u) << c.what;
        EXPECT_EQ(methods[0], c.method) << c.what;
    }
}

TEST(MksfxRoundTrip, ManyMembersInOrder) {
    std::vector<Input> inputs;
    for (int i = 0; i < 40; ++i)
        inputs.push_back({"F" + std::to_string(i) + ".TXT", prose(static_cast<size_t>(i) * 997, static_cast<uint32_t>(i))});
    make_and_extract(inputs, {}, "40 members");
}

// A few hundred KB of varied data (prose, code-like bytes, noise), in
// several blocks, for each compressed method and each parse.
TEST(MksfxRoundTrip, LargeMembersOfEveryMethod) {
    Bytes data = prose(150000, 11);
    Bytes b = binary(120000, 12), n = fixture::noise(20000, 13), p = prose(60000, 14);
    data.insert(data.end(), b.begin(), b.end());
    data.insert(data.end(), n.begin(), n.end());
    data.insert(data.end(), p.begin(), p.end());
    for (int method : {4, 5, 6}) {
        mksfx::CompressOptions o;
        o.method = method;
        EXPECT_GE(mksfx::plan_stream(data.data(), data.size(), o).blocks.size(), 2u) << "method " << method;
        for (const char* mode : {"", "--best", "--fast"}) {
            std::vector<std::string> options = {"-m", std::to_string(method)};
            if (*mode) options.push_back(mode);
            std::string what = "method " + std::to_string(method) + " " + mode;
            auto methods = make_and_extract({{"BIG.DAT", data}, {"SMALL.TXT", prose(3000, 15)}}, options, what);
            EXPECT_EQ(methods, (std::vector<std::string>{"-kv" + std::to_string(method) + "-", "-kv" + std::to_string(method) + "-"}))
                << what;
        }
    }
    auto methods = make_and_extract({{"BIG.DAT", data}}, {"-m", "0"}, "method 0");
    EXPECT_EQ(methods, std::vector<std::string>{"-kv0-"});
}

// The notice is shown first, before any member, and Y goes on.
TEST(MksfxRoundTrip, NoticeComesFirst) {
    TempDir dir;
    ::mkdir((dir / "out").c_str(), 0755);
    std::string notice = "Read me first.\r\nThis archive holds one file.\r\n";
    fixture::write_file(dir / "notice.txt", text(notice));
    fixture::write_file(dir / "A.TXT", prose(5000, 3));
    RunResult made = mksfx({"-q", "--notice", dir / "notice.txt", "-o", dir / "N.SFX", dir / "A.TXT"});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    fixture::RunOptions o;
    o.cwd = dir / "out";
    o.input = "y";
    RunResult yes = fixture::run_program({dir / "N.SFX"}, o);
    EXPECT_EQ(yes.exit_code, 0);
    EXPECT_EQ(yes.out, kBanner + "\r\n" + notice + "[Y/N] Y \r\nA.TXT .\r\n");
    EXPECT_EQ(fixture::read_file(dir / "out/A.TXT"), prose(5000, 3));
    ::unlink((dir / "out/A.TXT").c_str());

    o.input = "n";
    RunResult no = fixture::run_program({dir / "N.SFX"}, o);
    EXPECT_EQ(no.exit_code, 0);
    EXPECT_EQ(no.out, kBanner + "\r\n" + notice + "[Y/N] N ");
    EXPECT_FALSE(exists(dir / "out/A.TXT"));

    RunResult listed = mksfx({"list", dir / "N.SFX"});
    EXPECT_EQ(listed.out.substr(listed.out.find('\n') + 1, 2), "! ");
    EXPECT_EQ(mksfx({"test", "-q", dir / "N.SFX"}).exit_code, 0);
}

// ---------------------------------------------------------------------------
// Refusals: a message on standard error naming the file, a non-zero exit
// code, and no output file left behind.

TEST(MksfxRefuses, BadNamesAndInputs) {
    const std::string kStops = ": the extractor stops at it with \"Write Error\"\n";
    TempDir dir;
    fixture::write_file(dir / "ok.txt", text("hello"));
    fixture::write_file(dir / "longer-name.txt", text("hello"));
    fixture::write_file(dir / "CON.TXT", text("hello"));
    fixture::write_file(dir / "!", text("hello"));
    fixture::write_file(dir / "a\\b.txt", text("hello"));
    fixture::write_file(dir / "c:d.txt", text("hello"));
    fixture::write_file(dir / "LPT9", text("hello"));
    fixture::write_file(dir / "kivsfx$.001", text("hello"));
    fixture::write_file(dir / "bell\a.txt", text("hello"));
    fixture::write_file(dir / "del\x7f", text("hello"));
    fixture::write_file(dir / "mz.bin", text("MZ and no name field"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;      // the output file that must not appear
        std::string message;  // the whole of standard error
        int exit_code;
    };
    const Case cases[] = {
        {"MS-DOS: name longer than 12", {"--dos", "-o", dir / "ARCHIVE12.SFX", dir / "ok.txt"}, dir / "ARCHIVE12.SFX",
         "mksfx: " + dir / "ARCHIVE12.SFX" + ": the file name is not a valid MS-DOS 8.3 name\n", 1},
        {"MS-DOS: base longer than 8", {"--dos", "-o", dir / "ARCHIVE12.X", dir / "ok.txt"}, dir / "ARCHIVE12.X",
         "mksfx: " + dir / "ARCHIVE12.X" + ": the file name is not a valid MS-DOS 8.3 name\n", 1},
        {"MS-DOS: two dots", {"--dos", "-o", dir / "A.B.C", dir / "ok.txt"}, dir / "A.B.C",
         "mksfx: " + dir / "A.B.C" + ": the file name is not a valid MS-DOS 8.3 name\n", 1},
        {"MS-DOS: bad character", {"--dos", "-o", dir / "A+B.EXE", dir / "ok.txt"}, dir / "A+B.EXE",
         "mksfx: " + dir / "A+B.EXE" + ": the file name is not a valid MS-DOS 8.3 name\n", 1},
        {"MS-DOS: output named as a device", {"--dos", "-o", dir / "con.exe", dir / "ok.txt"}, dir / "con.exe",
         "mksfx: " + dir / "con.exe" + ": the file name is the MS-DOS device name CON\n", 1},
        {"MS-DOS: member not 8.3", {"--dos", "-o", dir / "A.EXE", dir / "longer-name.txt"}, dir / "A.EXE",
         "mksfx: " + dir / "longer-name.txt" + ": the member name is refused: not an MS-DOS 8.3 name (longer-name.txt): MS-DOS shortens such a name or refuses it\n", 1},
        {"MS-DOS: device name", {"--dos", "-o", dir / "A.EXE", dir / "CON.TXT"}, dir / "A.EXE",
         "mksfx: " + dir / "CON.TXT" + ": the member name is refused: the MS-DOS device name CON" + kStops, 1},
        {"MS-DOS: LPT9", {"--dos", "-o", dir / "A.EXE", dir / "LPT9"}, dir / "A.EXE",
         "mksfx: " + dir / "LPT9" + ": the member name is refused: the MS-DOS device name LPT9" + kStops, 1},
        {"MS-DOS: the extractor's own name", {"--dos", "-o", dir / "A.EXE", dir / "kivsfx$.001"}, dir / "A.EXE",
         "mksfx: " + dir / "kivsfx$.001" + ": the member name is refused: the base KIVSFX$, which the MS-DOS extractor keeps for its temporary files" + kStops, 1},
        {"control character", {"-o", dir / "A.SFX", dir / "bell\a.txt"}, dir / "A.SFX",
         "mksfx: " + dir / "bell\\x07.txt" + ": the member name is refused: a control character in its name" + kStops, 1},
        {"delete character", {"-o", dir / "A.SFX", dir / "del\x7f"}, dir / "A.SFX",
         "mksfx: " + dir / "del\\x7F" + ": the member name is refused: a control character in its name" + kStops, 1},
        {"notice name", {"-o", dir / "A.SFX", dir / "!"}, dir / "A.SFX",
         "mksfx: " + dir / "!" + ": the name \"!\" is kept for the notice (use --notice)\n", 1},
        {"backslash", {"-o", dir / "A.SFX", dir / "a\\b.txt"}, dir / "A.SFX",
         "mksfx: " + dir / "a\\\\b.txt" + ": the member name holds a \"\\\", which MS-DOS takes for a directory separator\n", 1},
        {"colon", {"-o", dir / "A.SFX", dir / "c:d.txt"}, dir / "A.SFX",
         "mksfx: " + dir / "c:d.txt" + ": the member name is refused: a \":\" in its name (an MS-DOS drive)" + kStops, 1},
        {"missing input", {"-o", dir / "A.SFX", dir / "ok.txt", dir / "missing.txt"}, dir / "A.SFX",
         "mksfx: " + dir / "missing.txt" + ": No such file or directory\n", 1},
        {"directory input", {"-o", dir / "A.SFX", dir.path()}, dir / "A.SFX",
         "mksfx: " + dir.path() + ": is a directory, skipped (give its files, e.g. " + dir.path() + "/*)\nmksfx: no files to add\n", 1},
        {"unknown method", {"-m", "3", "-o", dir / "A.SFX", dir / "ok.txt"}, dir / "A.SFX",
         "mksfx: unknown method '3' (0, 4, 5 or 6)\nTry 'mksfx --help' for more information.\n", 2},
        {"no output", {dir / "ok.txt"}, "", "mksfx: no output file (-o OUT)\nTry 'mksfx --help' for more information.\n", 2},
        {"unknown option", {"--bogus"}, "", "mksfx: unknown option '--bogus'\nTry 'mksfx --help' for more information.\n", 2},
        {"missing stub", {"--stub", dir / "nostub", "-o", dir / "A.SFX", dir / "ok.txt"}, dir / "A.SFX",
         "mksfx: " + dir / "nostub" + ": No such file or directory\n", 1},
        {"stub with an unsound MZ header", {"--stub", dir / "mz.bin", "-o", dir / "A.EXE", dir / "ok.txt"}, dir / "A.EXE",
         "mksfx: " + dir / "mz.bin" + ": not a stub (its MS-DOS executable header is cut short or unsound)\n", 1},
    };
    for (const Case& c : cases) {
        RunResult r = mksfx(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        if (!c.out.empty()) { EXPECT_FALSE(exists(c.out)) << c.what; }
    }
    // Nothing else was left in the directory: no temporary files.
    std::vector<std::string> left;
    for (const char* name : {"ok.txt", "longer-name.txt", "CON.TXT", "!", "a\\b.txt", "c:d.txt", "LPT9", "kivsfx$.001",
                             "bell\a.txt", "del\x7f", "mz.bin"})
        left.push_back(name);
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it) ++count;
    EXPECT_EQ(count, left.size());
}

// A write that fails part way (here a file size limit) leaves neither the
// output nor its temporary file.
TEST(MksfxRefuses, FailedWriteLeavesNothing) {
    TempDir dir;
    ::mkdir((dir / "out").c_str(), 0755);
    fixture::write_file(dir / "noise.bin", fixture::noise(200000, 3));
    fixture::RunOptions o;
    o.no_stdin = true;
    o.file_size_limit = 50000;
    RunResult r = fixture::run_program({mksfx_path(), "-q", "-o", dir / "out/A.SFX", dir / "noise.bin"}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "mksfx: " + dir / "out/A.SFX" + ": write: File too large\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

// A failed run leaves an existing output file as it was.
TEST(MksfxRefuses, FailureKeepsTheOldOutput) {
    TempDir dir;
    fixture::write_file(dir / "A.SFX", text("old contents"));
    RunResult r = mksfx({"-o", dir / "A.SFX", dir / "missing"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(fixture::read_file(dir / "A.SFX"), text("old contents"));
}

// ---------------------------------------------------------------------------
// The output file, list and test.

TEST(MksfxOutput, ExecutableModeLessUmask) {
    TempDir dir;
    fixture::write_file(dir / "a.txt", text("hello"));
    for (mode_t mask : {022, 077, 002}) {
        mode_t old = ::umask(mask);
        RunResult r = mksfx({"-q", "-o", dir / "A.SFX", dir / "a.txt"});
        ::umask(old);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        struct stat st = {};
        ASSERT_EQ(::stat((dir / "A.SFX").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755 & ~mask) << std::oct << mask;
    }
}

TEST(MksfxOutput, NameFieldHoldsTheOutputName) {
    TempDir dir;
    fixture::write_file(dir / "a.txt", text("hello"));
    ASSERT_EQ(mksfx({"-q", "-o", dir / "GO.SFX", dir / "a.txt"}).exit_code, 0);
    Bytes file = fixture::read_file(dir / "GO.SFX");
    long at = mksfx::find_name_field(file);
    ASSERT_GE(at, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[static_cast<size_t>(at)])), "GO.SFX");
    // The stub is the one built, byte for byte outside the name field.
    Bytes stub = fixture::read_file(fixture::build_path("sfxstub"));
    ASSERT_GE(file.size(), stub.size());
    ASSERT_TRUE(mksfx::set_name_field(stub, "GO.SFX"));
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), file.begin()));
}

TEST(MksfxOutput, ListShowsEveryField) {
    TempDir dir;
    write_dated(dir / "GPL.TXT", prose(20000, 1), fixed_time());
    write_dated(dir / "NOISE.BIN", fixture::noise(1000, 1), fixed_time());
    write_dated(dir / "EMPTY", {}, fixed_time());
    ASSERT_EQ(mksfx({"-q", "-o", dir / "L.SFX", dir / "GPL.TXT", dir / "NOISE.BIN", dir / "EMPTY"}).exit_code, 0);
    RunResult r = mksfx({"list", dir / "L.SFX"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    mksfx::CompressOptions o;
    Bytes gpl = prose(20000, 1);
    size_t packed = mksfx::compress(gpl.data(), gpl.size(), o).size();
    char line[200];
    std::snprintf(line, sizeof line, "GPL.TXT       -kv6-       20000  %10zu %5.1f%%  2024-06-01 12:34:56\n", packed,
                  100.0 * double(packed) / 20000);
    std::string expected = "Name          Method    Original      Packed  Ratio  Date       Time\n";
    expected += line;
    expected += "NOISE.BIN     -kv0-        1000        1000 100.0%  2024-06-01 12:34:56\n";
    expected += "EMPTY         -kv0-           0           0      -  2024-06-01 12:34:56\n";
    std::snprintf(line, sizeof line, "3 members                 21000  %10zu %5.1f%%\n", packed + 1000,
                  100.0 * double(packed + 1000) / 21000);
    expected += line;
    EXPECT_EQ(r.out, expected);
}

// list and test read any file of this layout: here a hand-made archive
// behind the MS-DOS stub's header and behind the Linux stub.
TEST(MksfxOutput, ListAndTestReadArchivesMadeElsewhere) {
    mksfx::BitWriter w;  // 65,536 bytes of 'A' in one block of single-symbol tables
    w.put(0, 16), w.put(0, 5), w.put(0, 5), w.put(0, 9), w.put(65, 9), w.put(0, 5), w.put(0, 5);
    Bytes arc = fixture::archive({fixture::stored("HELLO.TXT", text("hello\r\n")),
                                  fixture::packed(6, "A.BIN", w.finish(), Bytes(65536, 'A'))});
    // An MZ header declaring 3 pages of which the last holds 100 bytes, and
    // a name field inside them.
    Bytes mz(1124, 0);
    mz[0] = 'M', mz[1] = 'Z', mz[2] = 100, mz[4] = 3;
    const std::string field = "Rename to X.SFX";
    std::copy(field.begin(), field.end(), mz.begin() + 64);
    Bytes linux_stub = fixture::read_file(fixture::build_path("sfxstub"));
    TempDir dir;
    for (const Bytes& stub : {mz, linux_stub}) {
        Bytes file = stub;
        file.insert(file.end(), arc.begin(), arc.end());
        fixture::write_file(dir / "X.SFX", file);
        RunResult listed = mksfx({"list", dir / "X.SFX"});
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        EXPECT_NE(listed.out.find("\nHELLO.TXT     -kv0-           7           7 100.0%  2026-12-22 11:30:44\n"),
                  std::string::npos)
            << listed.out;
        EXPECT_NE(listed.out.find("\nA.BIN         -kv6-       65536           7   0.0%  2026-12-22 11:30:44\n"),
                  std::string::npos)
            << listed.out;
        RunResult tested = mksfx({"test", dir / "X.SFX"});
        EXPECT_EQ(tested.exit_code, 0) << tested.err;
        EXPECT_EQ(tested.out, "HELLO.TXT    OK\nA.BIN        OK\n" + dir / "X.SFX" + ": 2 members OK\n");
    }
}

TEST(MksfxOutput, TestNamesTheFirstBadMember) {
    TempDir dir;
    fixture::write_file(dir / "A.TXT", prose(30000, 1));
    fixture::write_file(dir / "B.TXT", prose(30000, 2));
    fixture::write_file(dir / "C.TXT", prose(30000, 3));
    ASSERT_EQ(mksfx({"-q", "-o", dir / "T.SFX", dir / "A.TXT", dir / "B.TXT", dir / "C.TXT"}).exit_code, 0);
    Bytes good = fixture::read_file(dir / "T.SFX");
    std::vector<mksfx::MemberInfo> members;
    std::string error;
    ASSERT_TRUE(mksfx::read_members(good, static_cast<size_t>(mksfx::stub_size(good)), &members, &error)) << error;
    ASSERT_EQ(members.size(), 3u);

    // A flipped bit in B's packed data: the decoded bytes (or the stream)
    // come out wrong.
    Bytes bad = good;
    bad[members[1].data_offset + members[1].header.packed_size / 2] ^= 0x10;
    fixture::write_file(dir / "BAD.SFX", bad);
    RunResult r = mksfx({"test", dir / "BAD.SFX"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "A.TXT        OK\n");
    EXPECT_TRUE(r.err == "mksfx: " + dir / "BAD.SFX" + ": B.TXT: CRC Error\n" ||
                r.err == "mksfx: " + dir / "BAD.SFX" + ": B.TXT: Broken file  Error\n")
        << r.err;

    // A wrong header checksum.
    bad = good;
    bad[members[2].offset + 1] ^= 1;
    fixture::write_file(dir / "BAD.SFX", bad);
    r = mksfx({"test", dir / "BAD.SFX"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "mksfx: " + dir / "BAD.SFX" + ": member header checksum wrong at offset " +
                         std::to_string(members[2].offset) + "\n");

    // Not a self-extracting file at all.
    fixture::write_file(dir / "PLAIN", text("just text"));
    r = mksfx({"list", dir / "PLAIN"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "mksfx: " + dir / "PLAIN" + ": not a self-extracting file (no MS-DOS, PE or ELF executable header)\n");
}

TEST(MksfxOutput, DosStubWhenBuilt) {
    if (!exists(fixture::build_path("sfxstub.exe"))) GTEST_SKIP() << "no MS-DOS stub in this build";
    TempDir dir;
    fixture::write_file(dir / "A.TXT", prose(20000, 1));
    ASSERT_EQ(mksfx({"-q", "--dos", "-o", dir / "GO.EXE", dir / "A.TXT"}).exit_code, 0);
    Bytes file = fixture::read_file(dir / "GO.EXE");
    Bytes stub = fixture::read_file(fixture::build_path("sfxstub.exe"));
    ASSERT_TRUE(mksfx::set_name_field(stub, "GO.EXE"));
    ASSERT_GT(file.size(), stub.size());
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), file.begin()));
    EXPECT_EQ(mksfx::stub_size(file), static_cast<long>(stub.size()));
    EXPECT_EQ(mksfx({"test", "-q", dir / "GO.EXE"}).exit_code, 0);
}

TEST(MksfxOutput, HelpAndVersion) {
    RunResult help = mksfx({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: mksfx [options] -o OUT FILE...\n", 0), 0u);
    RunResult version = mksfx({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "mksfx 1.0.0\n");
}

}  // namespace
