// End-to-end tests of the build's command line and of its checks on the
// inputs, with the real build/mksfx on real files in a temporary
// directory: refusals with their exact messages and exit codes and no
// output left behind, the output file among the inputs, the stub's kind
// from --stub, long output names with the Linux stub, and member times
// that make the same bytes in any time zone.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/member_header.h"
#include "archive/name_field.h"
#include "compress/jobs.h"
#include "process.h"

namespace {

using mksfx::Bytes;
using fixture::RunResult;
using fixture::TempDir;

const std::string kBanner = "Kiv's SFX 2.54 S\r\n";
const std::string kTryHelp = "Try 'mksfx --help' for more information.\n";

// SOURCE_DATE_EPOCH empty counts as unset: the tests do not depend on the
// environment they are run in.
// Standard input is empty, or holds `input` when that is given.
RunResult mksfx(std::vector<std::string> args, const std::string& cwd = "", std::vector<std::string> env = {},
                const std::string& input = "") {
    args.insert(args.begin(), fixture::build_path("mksfx"));
    fixture::RunOptions o;
    o.cwd = cwd;
    o.input = input;
    o.no_stdin = input.empty();
    o.env = {"SOURCE_DATE_EPOCH="};
    o.env.insert(o.env.end(), env.begin(), env.end());
    return fixture::run_program(args, o);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void write_dated(const std::string& path, const Bytes& data, time_t when) {
    fixture::write_file(path, data);
    struct timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(path.c_str(), tv), 0);
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The member lines of `mksfx list`: name to time, without the heading and
// the total.
std::vector<std::string> members_of(const std::string& sfx) {
    RunResult r = mksfx({"list", sfx});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    size_t at = r.out.find('\n') + 1;
    for (size_t next; (next = r.out.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(r.out.substr(at, next - at));
    if (!lines.empty()) lines.pop_back();
    return lines;
}

std::string member_name(const std::string& line) { return line.substr(0, line.find(' ')); }
std::string member_date(const std::string& line) { return line.substr(line.size() - 19); }

// ---------------------------------------------------------------------------
// Command lines that are refused before anything is read: a usage error,
// exit code 2, and no output.

TEST(MksfxCommandLine, BareMksfxPrintsTheUsage) {
    RunResult help = mksfx({"--help"});
    ASSERT_EQ(help.exit_code, 0);
    RunResult bare = mksfx({});
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, help.out);
    EXPECT_EQ(mksfx({"-h"}).out, help.out);
}

// The help describes every option and command there is.
TEST(MksfxCommandLine, HelpNamesEveryOption) {
    std::string help = mksfx({"--help"}).out;
    for (const char* item :
         {"Usage: mksfx [options] -o OUT FILE...\n", "       mksfx list [-v] SFX\n", "       mksfx test [-q] SFX\n",
          "       mksfx extract [-d DIR] [-y | -n] [-q] SFX [MEMBER...]\n", "  -o, --output OUT ", "  -m METHOD ",
          "  --best ", "  --fast ", "  --dos ", "  --stub FILE ", "  --notice FILE ", "  -q, --quiet ", "  -j, --jobs N ",
          "  --mtime WHEN ", "  --utc ", "  --local ", "  -h, --help ", "  --version ", "  SOURCE_DATE_EPOCH ", "/proc/self/exe",
          "-y (overwrite)", "-n (never overwrite)", "Exit status: 0 success, 1 failure, 2 usage error.\n",
          "       mksfx help [COMMAND]\n", "  --as NAME ", "  -@ ", "@LIST"})
        EXPECT_NE(help.find(item), std::string::npos) << item;
    // The cap on threads, as the compressor has it.
    const std::string most = std::to_string(mksfx::MAX_THREADS);
    EXPECT_NE(help.find("more than " + most + " run as " + most + "."), std::string::npos);
}

TEST(MksfxCommandLine, ConflictsAndBadValuesAreUsageErrors) {
    TempDir dir;
    fixture::write_file(dir / "a.txt", text("hello"));
    fixture::write_file(dir / "n.txt", text("notice"));
    const std::string out = dir / "A.SFX", in = dir / "a.txt", stub = fixture::build_path("sfxstub");
    const std::string most = std::to_string(mksfx::MAX_THREADS);
    const std::string jobs = "-j takes a number of threads from 1 up (more than " + most + " run as " + most + "), ";
    struct Case {
        std::vector<std::string> args;
        std::string message;  // before the line that points to --help
    };
    const Case cases[] = {
        {{"--best", "--fast", "-o", out, in}, "conflicting options --best and --fast"},
        {{"--fast", "--best", "-o", out, in}, "conflicting options --best and --fast"},
        {{"-m", "0", "--best", "-o", out, in}, "conflicting options -m 0 and --best"},
        {{"--best", "-m0", "-o", out, in}, "conflicting options -m 0 and --best"},
        {{"-m0", "--fast", "-o", out, in}, "conflicting options -m 0 and --fast"},
        {{"-o", out, "-o", dir / "B.SFX", in}, "-o given twice"},
        {{"-o", out, "--output", out, in}, "-o given twice"},
        {{"-m", "4", "-m6", "-o", out, in}, "conflicting options -m 4 and -m 6"},
        {{"--stub", stub, "--stub", stub, "-o", out, in}, "--stub given twice"},
        {{"--windows", "--stub", stub, "-o", out, in}, "conflicting options --windows and --stub " + stub +
                                                            " (an ELF stub, for Linux)"},
        {{"--dos", "--stub", fixture::build_path("sfxstub_win.exe"), "-o", out, in},
         "conflicting options --dos and --stub " + fixture::build_path("sfxstub_win.exe") + " (a Windows stub)"},
        {{"--notice", dir / "n.txt", "--notice=" + dir / "n.txt", "-o", out, in}, "--notice given twice"},
        {{"-j", "2", "--jobs", "3", "-o", out, in}, "conflicting options -j 2 and -j 3"},
        {{"--mtime", "@1", "--mtime", "@2", "-o", out, in}, "conflicting options --mtime @1 and --mtime @2"},
        {{"--utc", "--local", "-o", out, in}, "conflicting options --utc and --local"},
        {{"--local", "-o", out, in, "--utc"}, "conflicting options --utc and --local"},
        {{"-o"}, "-o needs a file name"},
        {{"--output=", in}, "-o needs a file name, not an empty one"},
        {{"-m", "7", "-o", out, in}, "unknown method '7' (0, 4, 5 or 6)"},
        {{"-j", "0", "-o", out, in}, jobs + "not '0'"},
        {{"-jx", "-o", out, in}, jobs + "not 'x'"},
        {{"--jobs=-1", "-o", out, in}, jobs + "not '-1'"},
        {{"-j", "", "-o", out, in}, jobs + "not ''"},
        {{"-o", out, in, "--jobs"}, "-j needs a number of threads"},
        {{"-o", out, in, "-qj"}, "-j needs a number of threads"},
        {{"-qz", "-o", out, in}, "unknown option '-z'"},
        {{"-q\x1b", "-o", out, in}, "unknown option '-\\x1B'"},
        {{"--as", "b.txt", "-o", out}, "--as b.txt needs a file after it"},
        {{"-o", out, in, "--as"}, "--as needs a member name"},
        {{"--as", "b.txt", "--as", "c.txt", "-o", out, in}, "--as b.txt and --as c.txt for one file"},
        {{"--as", "b.txt", "@list", "-o", out}, "--as b.txt names a file, not a list (@list)"},
        {{"--as", "b.txt", "-@", "-o", out}, "--as b.txt names a file, not a list (-@)"},
        {{"-@", "-o", out, "-@"}, "-@ given twice (standard input is read once)"},
        {{"--best=yes", "-o", out, in}, "option '--best' takes no value"},
        {{"--bell\a", "-o", out, in}, "unknown option '--bell\\x07'"},
        {{"-o", out}, "no files to add"},
        {{in}, "no output file (-o OUT)"},
        {{"--dos", "--stub", stub, "-o", out, in}, "conflicting options --dos and --stub " + stub + " (an ELF stub, for Linux)"},
    };
    for (const Case& c : cases) {
        RunResult r = mksfx(c.args);
        std::string what = c.message;
        EXPECT_EQ(r.exit_code, 2) << what;
        EXPECT_EQ(r.err, "mksfx: " + c.message + "\n" + kTryHelp) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.txt", "n.txt"}));
}

TEST(MksfxCommandLine, BadMtimesAreUsageErrors) {
    TempDir dir;
    fixture::write_file(dir / "a.txt", text("hello"));
    for (const char* when : {"", "@", "@12x", "@+5", "12", "2024-1-01", "24-01-01", "2024-02-30", "2023-02-29",
                             "1900-02-29", "2024-13-01", "2024-00-10", "2024-01-00", "2024-01-01T", "2024-01-01T12",
                             "2024-01-01T24:00", "2024-01-01T12:60", "2024-01-01T12:00:60", "2024-01-01T12:00:00Z",
                             "2024-01-01x12:00", "@99999999999999999999"}) {
        RunResult r = mksfx({"--mtime", when, "-o", dir / "A.SFX", dir / "a.txt"});
        EXPECT_EQ(r.exit_code, 2) << when;
        EXPECT_EQ(r.err, "mksfx: invalid --mtime '" + std::string(when) + "' (@SECONDS, or YYYY-MM-DD[THH:MM[:SS]])\n" +
                             kTryHelp)
            << when;
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
}

TEST(MksfxCommandLine, BadSourceDateEpochIsAnError) {
    TempDir dir;
    fixture::write_file(dir / "a.txt", text("hello"));
    for (const char* value : {"abc", "-5", "12.5", "1e9", " 12", "12 ", "+12", "99999999999999999999"}) {
        RunResult r = mksfx({"-o", dir / "A.SFX", dir / "a.txt"}, "", {"SOURCE_DATE_EPOCH=" + std::string(value)});
        EXPECT_EQ(r.exit_code, 1) << value;
        EXPECT_EQ(r.err, "mksfx: SOURCE_DATE_EPOCH: invalid value '" + std::string(value) +
                             "' (a number of seconds since 1970-01-01 00:00:00 UTC)\n")
            << value;
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
}

// The long forms and repeats that agree are taken.
TEST(MksfxCommandLine, EveryFormOfAnOptionIsTaken) {
    TempDir dir;
    fixture::write_file(dir / "a.txt", text(std::string(5000, 'a')));
    const std::vector<std::vector<std::string>> lines = {
        {"--quiet", "--output", dir / "A.SFX"},
        {"-q", "--output=" + dir / "A.SFX", "-j", "2"},
        {"-q", "-o", dir / "A.SFX", "--jobs=3", "-j3", "-m6", "-m", "6"},
        {"-q", "-o", dir / "A.SFX", "--fast", "--fast", "--mtime=2024-06-01", "--mtime", "2024-06-01"},
        {"-qo" + dir / "A.SFX", "-m5", "-j2"},
        {"-qj2", "-o", dir / "A.SFX"},
        {"-o", dir / "A.SFX", dir / "a.txt", "-q"},
        {"-q", "-o", dir / "A.SFX", "--", dir / "a.txt"},
    };
    for (auto args : lines) {
        if (std::find(args.begin(), args.end(), dir / "a.txt") == args.end()) args.push_back(dir / "a.txt");
        RunResult r = mksfx(args);
        EXPECT_EQ(r.exit_code, 0) << args[1] << ": " << r.err;
        EXPECT_EQ(r.out, "") << args[1];
        EXPECT_EQ(r.err, "") << args[1];
        EXPECT_EQ(members_of(dir / "A.SFX").size(), 1u) << args[1];
        ::unlink((dir / "A.SFX").c_str());
    }
    // Without --quiet, the report.
    RunResult r = mksfx({"--output", dir / "A.SFX", dir / "a.txt"});
    EXPECT_EQ(r.out.rfind("a.txt ", 0), 0u) << r.out;
}

// Each command's help, from `mksfx COMMAND --help`, -h and `mksfx help
// COMMAND` alike; a usage error points to the help of its command.
TEST(MksfxCommandLine, EachCommandHasItsHelp) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out_start, err;
    };
    const std::string build = "Usage: mksfx [options] -o OUT FILE...\n";
    auto try_help = [](const std::string& command) { return "Try 'mksfx " + command + "--help' for more information.\n"; };
    const Case cases[] = {
        {{"help"}, 0, build, ""},
        {{"help", "--help"}, 0, build, ""},
        {{"-qh"}, 0, build, ""},
        {{"-o", "x", "--help", "--bogus"}, 0, build, ""},
        {{"list", "--help"}, 0, "Usage: mksfx list [-v] SFX\n", ""},
        {{"list", "x.sfx", "-h"}, 0, "Usage: mksfx list [-v] SFX\n", ""},
        {{"help", "list"}, 0, "Usage: mksfx list [-v] SFX\n", ""},
        {{"test", "--help"}, 0, "Usage: mksfx test [-q] SFX\n", ""},
        {{"test", "-qh"}, 0, "Usage: mksfx test [-q] SFX\n", ""},
        {{"help", "test"}, 0, "Usage: mksfx test [-q] SFX\n", ""},
        {{"extract", "--help"}, 0, "Usage: mksfx extract [-d DIR] [-y | -n] [-q] SFX [MEMBER...]\n", ""},
        {{"extract", "-yh"}, 0, "Usage: mksfx extract [-d DIR] [-y | -n] [-q] SFX [MEMBER...]\n", ""},
        {{"help", "extract"}, 0, "Usage: mksfx extract [-d DIR] [-y | -n] [-q] SFX [MEMBER...]\n", ""},
        {{"help", "lisst"}, 2, "", "mksfx: help: no command 'lisst' (list, test or extract)\n" + try_help("")},
        {{"help", "list", "test"}, 2, "", "mksfx: help takes one command\n" + try_help("")},
        {{"list"}, 2, "", "mksfx: list takes one file\n" + try_help("list ")},
        {{"list", "a.sfx", "b.sfx"}, 2, "", "mksfx: list takes one file\n" + try_help("list ")},
        {{"list", "-q", "a.sfx"}, 2, "", "mksfx: list: unknown option '-q'\n" + try_help("list ")},
        {{"list", "--all", "a.sfx"}, 2, "", "mksfx: list: unknown option '--all'\n" + try_help("list ")},
        {{"list", "-v"}, 2, "", "mksfx: list takes one file\n" + try_help("list ")},
        {{"list", "--verbose=yes", "a.sfx"}, 2, "", "mksfx: list: option '--verbose' takes no value\n" + try_help("list ")},
        {{"test", "-v", "a.sfx"}, 2, "", "mksfx: test: unknown option '-v'\n" + try_help("test ")},
        {{"test", "-qx", "a.sfx"}, 2, "", "mksfx: test: unknown option '-x'\n" + try_help("test ")},
        {{"test", "--quiet=yes", "a.sfx"}, 2, "", "mksfx: test: option '--quiet' takes no value\n" + try_help("test ")},
        {{"test", "-q"}, 2, "", "mksfx: test takes one file\n" + try_help("test ")},
        {{"extract", "--dir", "x", "a.sfx"}, 2, "", "mksfx: extract: unknown option '--dir'\n" + try_help("extract ")},
    };
    for (const Case& c : cases) {
        std::string what = c.args[0] + " " + c.args.back();
        RunResult r = mksfx(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << what;
        EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << what;
        EXPECT_EQ(r.out.empty(), c.out_start.empty()) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
    // Each help names the options of its command.
    for (const auto& [command, options] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"list", {"-h, --help"}}, {"test", {"-q, --quiet", "-h, --help"}}, {"extract", {"-d DIR", "-y", "-n", "-q, --quiet", "-h, --help"}}}) {
        std::string help = mksfx({command, "--help"}).out;
        for (const std::string& option : options) EXPECT_NE(help.find("  " + option + " "), std::string::npos) << command << option;
    }
}

// What the files to build from are: the words that are not options, read
// wherever they stand, lists of them (@LIST, -@ for standard input), each
// under its base name or the one --as gives it; directories are skipped
// with a note. The members in order, standard error and the exit code.
TEST(MksfxInputs, FilesListsAndNames) {
    const bool have_dos = exists(fixture::build_path("sfxstub.exe"));
    TempDir dir;
    for (const char* sub : {"d", "sub", "e"}) ::mkdir((dir / sub).c_str(), 0755);
    for (const char* name : {"a.txt", "sub/a.txt", "sub/b.txt", "-x.txt", "@lit", "has space", "A.EXE", "x=y.txt"})
        fixture::write_file(dir / name, text(name));
    fixture::write_file(dir / "crlf.lst", text("a.txt\r\n\r\n\nsub/b.txt\r\nhas space"));
    fixture::write_file(dir / "dirs.lst", text("d\nsub/b.txt\n"));
    fixture::write_file(dir / "zero.lst", text(std::string("a.txt\nsub/\0b.txt\n", 17)));
    fixture::write_file(dir / "empty.lst", text(""));
    fixture::write_file(dir / "long.lst", text("a.txt\n" + std::string(5000, 'x') + "\n"));
    const std::string skipped = "mksfx: d: is a directory, skipped (give its files, e.g. d/*)\n";
    const std::string dos_name = "mksfx: warning: OUT.SFX: MS-DOS runs a program only under a name ending in .EXE or .COM\n";
    struct Case {
        bool dos;
        std::vector<std::string> args;  // after "-q -o OUT.SFX" for an OUT.SFX of dos
        std::string input;              // standard input
        std::vector<std::string> members;
        std::string err;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {false, {"a.txt", "-j", "2"}, "", {"a.txt"}, "", 0},
        {false, {"a.txt", "-j", "20"}, "", {"a.txt"}, "", 0},
        {false, {"d", "a.txt"}, "", {"a.txt"}, skipped, 0},
        {false, {"d/", "a.txt", "d//"}, "", {"a.txt"},
         "mksfx: d/: is a directory, skipped (give its files, e.g. d/*)\n"
         "mksfx: d//: is a directory, skipped (give its files, e.g. d/*)\n",
         0},
        {false, {"./"}, "", {}, "mksfx: ./: is a directory, skipped (give its files, e.g. ./*)\nmksfx: no files to add\n", 1},
        {false, {"d", "e"}, "", {}, skipped + "mksfx: e: is a directory, skipped (give its files, e.g. e/*)\nmksfx: no files to add\n", 1},
        {false, {"sub/a.txt", "--as", "c.txt", "a.txt"}, "", {"a.txt", "c.txt"}, "", 0},
        {false, {"--as", "b.txt", "sub/a.txt", "sub/b.txt"}, "", {}, "mksfx: sub/b.txt: the member name b.txt is taken by sub/a.txt\n", 1},
        {false, {"--as", "one", "a.txt", "--as", "two", "a.txt"}, "", {"one", "two"}, "", 0},
        {false, {"@crlf.lst", "sub/a.txt"}, "", {}, "mksfx: sub/a.txt: the member name a.txt is taken by a.txt\n", 1},
        {false, {"--as", "z", "sub/a.txt", "@crlf.lst"}, "", {"z", "a.txt", "b.txt", "has space"}, "", 0},
        {false, {"@dirs.lst", "@empty.lst"}, "", {"b.txt"}, skipped, 0},
        {false, {"@empty.lst"}, "", {}, "mksfx: no files to add\n", 1},
        {false, {"-@", "a.txt"}, "sub/b.txt\n\nhas space\r\n", {"b.txt", "has space", "a.txt"}, "", 0},
        {false, {"a.txt", "@/dev/stdin"}, "sub/b.txt", {"a.txt", "b.txt"}, "", 0},
        {false, {"-@"}, "", {}, "mksfx: no files to add\n", 1},
        {false, {"@nolist"}, "", {}, "mksfx: nolist: cannot read the list of files: No such file or directory\n", 1},
        {false, {"@d"}, "", {}, "mksfx: d: cannot read the list of files: Is a directory\n", 1},
        {false, {"@zero.lst"}, "", {}, "mksfx: zero.lst: line 2 holds a zero byte\n", 1},
        {false, {"@long.lst"}, "", {}, "mksfx: long.lst: line 2 is longer than a path can be\n", 1},
        {false, {"@/dev/zero"}, "", {}, "mksfx: /dev/zero: line 1 holds a zero byte\n", 1},
        {false, {"-@"}, std::string(70000, 'x'), {}, "mksfx: standard input: line 1 is longer than a path can be\n", 1},
        {false, {"-@"}, "a.txt\r\n" + std::string(4096, 'x') + "\r\n", {}, "mksfx: standard input: line 2 is longer than a path can be\n", 1},
        {false, {"-@"}, "a.txt\nsub/\\x.txt", {}, "mksfx: standard input: line 2 holds a zero byte\n", 1},
        {false, {"--", "-x.txt", "@lit"}, "", {"-x.txt", "@lit"}, "", 0},
        {false, {"x=y.txt", "--as", "a=b", "a.txt"}, "", {"x=y.txt", "a=b"}, "", 0},
        {false, {"./-x.txt", "./@lit"}, "", {"-x.txt", "@lit"}, "", 0},
        {true, {"--dos", "A.EXE"}, "", {"A.EXE"}, dos_name, 0},
        {true, {"--stub", fixture::build_path("sfxstub.exe"), "A.EXE"}, "", {"A.EXE"}, dos_name, 0},
    };
    for (const Case& c : cases) {
        if (c.dos && !have_dos) continue;
        std::string what = c.args[0] + " " + c.args.back();
        std::vector<std::string> args = {"-q", "-o", "OUT.SFX"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string input = c.input;
        for (size_t at; (at = input.find('\\')) != std::string::npos;) input[at] = '\0';
        RunResult r = mksfx(args, dir.path(), {}, input);
        EXPECT_EQ(r.exit_code, c.exit_code) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out, "") << what;
        if (c.exit_code != 0) {
            EXPECT_FALSE(exists(dir / "OUT.SFX")) << what;
            continue;
        }
        std::vector<std::string> lines = members_of(dir / "OUT.SFX");
        EXPECT_EQ(lines.size(), c.members.size()) << what;
        for (size_t i = 0; i < lines.size() && i < c.members.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.members[i] + "  ", 0), 0u) << what << ": " << lines[i];
        ::unlink((dir / "OUT.SFX").c_str());
    }
    // No warning for the names MS-DOS runs.
    for (const char* name : {"GO.EXE", "go.exe", "GO.COM"}) {
        if (!have_dos) break;
        RunResult r = mksfx({"-q", "--dos", "-o", name, "A.EXE"}, dir.path());
        EXPECT_EQ(r.exit_code, 0) << name;
        EXPECT_EQ(r.err, "") << name;
    }
}

// ---------------------------------------------------------------------------
// Inputs that are refused before anything is written: exit code 1, the
// inputs named, an output that was there kept as it was, and no
// temporary file.

// What stands at a path, for telling that a run left it as it was: its
// kind, and a link's target, a device's numbers or a file's bytes.
std::string what_is_at(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISCHR(st.st_mode)) return "device " + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    if (S_ISFIFO(st.st_mode)) return "FIFO";
    if (S_ISDIR(st.st_mode)) return "directory of " + std::to_string(names_in(path).size());
    Bytes b = fixture::read_file(path);
    return "file: " + std::string(b.begin(), b.end());
}

std::vector<std::string> everything_in(const std::string& dir) {
    std::vector<std::string> all;
    for (const std::string& name : names_in(dir)) all.push_back(name + ": " + what_is_at(dir + "/" + name));
    return all;
}

// Besides the inputs, the stub and the output's name: only a regular file
// at OUT, or nothing, is replaced, and anything else there is refused
// before a byte of any input is read (the missing input after it would be
// reported otherwise), a symbolic link with what it points to: a device
// (made here with the null device's numbers), a FIFO, a directory, links
// to the older file, to the FIFO, to the device and to nowhere. Each is
// left as it was, and so is everything else in the directory.
TEST(MksfxInputs, RefusedBeforeAnythingIsWritten) {
    const bool have_dos = exists(fixture::build_path("sfxstub.exe"));
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((dir / "outdir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("OLD.SFX", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("fifo", (dir / "fifolink").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    const bool device = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (device) {
        ASSERT_EQ(::symlink("null", (dir / "nulllink").c_str()), 0);
    }
    for (const char* sub : {"a", "b", "c"}) ::mkdir((dir / sub).c_str(), 0755);
    for (const char* name : {"a/X.TXT", "b/X.TXT", "b/x.txt", "c/long-name.txt", "c/Mixed.Txt", "c/MIXED.TXT"})
        fixture::write_file(dir / name, text(name));
    fixture::write_file(dir / "text", text("not an executable"));
    fixture::write_file(dir / "OLD.SFX", text("old contents"));
    const std::string dos_stub = fixture::build_path("sfxstub.exe");
    // Stubs that `mksfx test` would refuse or report in a file made with
    // them: the Linux stub with bytes after it, or recording another offset
    // than its end; the MS-DOS stub with its header's size lowered or
    // raised by 16, while its code reads from its own end; an MZ header
    // that declares its size rightly but has no name field.
    auto put_le = [](Bytes& b, size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    const Bytes linux = fixture::read_file(fixture::build_path("sfxstub"));
    const std::string n = std::to_string(linux.size());
    Bytes tail = linux, offset = linux;
    tail.insert(tail.end(), {'x', 'y', 'z'});
    fixture::write_file(dir / "tail.stub", tail);
    const std::string tag = "KIVSFXOF";
    size_t at = std::search(offset.begin(), offset.end(), tag.begin(), tag.end()) - offset.begin() + tag.size();
    ASSERT_LT(at, offset.size());
    put_le(offset, at, static_cast<uint32_t>(linux.size() + 5), 4);
    fixture::write_file(dir / "offset.stub", offset);
    auto mz_sized = [&](Bytes b, size_t size) {
        put_le(b, 2, static_cast<uint32_t>(size % 512), 2);
        put_le(b, 4, static_cast<uint32_t>((size + 511) / 512), 2);
        return b;
    };
    Bytes no_field(600, 0);
    no_field[0] = 'M', no_field[1] = 'Z';
    fixture::write_file(dir / "nofield.exe", mz_sized(no_field, 600));
    std::string d;  // the MS-DOS stub's size
    if (have_dos) {
        const Bytes dos = fixture::read_file(dos_stub);
        d = std::to_string(dos.size());
        fixture::write_file(dir / "short.exe", mz_sized(dos, dos.size() - 16));
        fixture::write_file(dir / "long.exe", mz_sized(dos, dos.size() + 16));
    }
    const std::string follow = " more follow them, which the extractor would read as its archive)";
    struct Case {
        bool dos;  // needs the MS-DOS stub
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Case> cases = {
        {false, {"-o", dir / "fifo", dir / "a/X.TXT", dir / "missing"}, dir / "fifo: not replaced: not a regular file (a FIFO)"},
        {false, {"-o", dir / "outdir", dir / "a/X.TXT", dir / "missing"},
         dir / "outdir: not replaced: not a regular file (a directory)"},
        {false, {"-o", dir / "link", dir / "a/X.TXT", dir / "missing"}, dir / "link: not replaced: a symbolic link to OLD.SFX"},
        {false, {"-o", dir / "fifolink", dir / "a/X.TXT", dir / "missing"},
         dir / "fifolink: not replaced: a symbolic link to fifo"},
        {false, {"-o", dir / "dangling", dir / "a/X.TXT", dir / "missing"},
         dir / "dangling: not replaced: a symbolic link to nowhere"},
        {false, {"-o", dir / "OLD.SFX", dir / "a/X.TXT", dir / "b/X.TXT"},
         dir / "b/X.TXT" + ": the member name X.TXT is taken by " + dir / "a/X.TXT"},
        {false, {"-o", dir / "OLD.SFX", dir / "a/X.TXT", dir / "a/X.TXT"}, dir / "a/X.TXT" + ": given twice"},
        {false, {"-o", dir / "OLD.SFX", dir / "a/X.TXT", dir / "b/../a/X.TXT"},
         dir / "b/../a/X.TXT" + ": given twice (first as " + dir / "a/X.TXT" + ")"},
        {false, {"-o", dir / "OLD.SFX", "--as", "Y.TXT", dir / "a/X.TXT", "--as", "Y.TXT", dir / "b/X.TXT"},
         dir / "b/X.TXT" + ": the member name Y.TXT is taken by " + dir / "a/X.TXT"},
        {false, {"-o", dir / "OLD.SFX", dir / "a/X.TXT", "--as", "X.TXT", dir / "b/x.txt"},
         dir / "b/x.txt" + ": the member name X.TXT is taken by " + dir / "a/X.TXT"},
        // Where the output cannot be made is known before any input is read.
        {false, {"-o", dir / "nodir/X.SFX", dir / "a/X.TXT", dir / "missing"},
         dir / "nodir/X.SFX: cannot be made: its directory " + dir / "nodir does not exist"},
        {false, {"-o", dir / "newdir/", dir / "a/X.TXT", dir / "missing"}, dir / "newdir/: names a directory, not a file"},
        {false, {"-o", dir / "newdir/..", dir / "a/X.TXT", dir / "missing"},
         dir / "newdir/..: names a directory, not a file"},
        {false, {"-o", dir / "text/X.SFX", dir / "a/X.TXT", dir / "missing"}, dir / "text/X.SFX: Not a directory"},
        {true, {"--dos", "-o", dir / "OLD.SFX", dir / "a/X.TXT", dir / "b/x.txt"},
         dir / "b/x.txt" + ": the member name x.txt is taken by " + dir / "a/X.TXT" + " (MS-DOS names ignore case)"},
        {true, {"--dos", "-o", dir / "OLD.SFX", dir / "c/Mixed.Txt", dir / "c/MIXED.TXT"},
         dir / "c/MIXED.TXT" + ": the member name MIXED.TXT is taken by " + dir / "c/Mixed.Txt" +
             " (MS-DOS names ignore case)"},
        // The MS-DOS stub given as a file brings the MS-DOS rules.
        {true, {"--stub", dos_stub, "-o", dir / "OLD.SFX", dir / "a/X.TXT", dir / "b/x.txt"},
         dir / "b/x.txt" + ": the member name x.txt is taken by " + dir / "a/X.TXT" + " (MS-DOS names ignore case)"},
        {true, {"--stub", dos_stub, "-o", dir / "OLD.SFX", dir / "c/long-name.txt"},
         dir / "c/long-name.txt" + ": the member name is refused: not an MS-DOS 8.3 name (long-name.txt): MS-DOS shortens such a name or refuses it"},
        {true, {"--stub", dos_stub, "-o", dir / "long-name.exe", dir / "a/X.TXT"},
         dir / "long-name.exe" + ": the file name is not a valid MS-DOS 8.3 name"},
        // The Windows stub's rules: names in either case are one file, and
        // what Win32 names cannot hold or read as given is refused.
        {false, {"--windows", "-o", dir / "OLD.SFX", dir / "a/X.TXT", dir / "b/x.txt"},
         dir / "b/x.txt" + ": the member name x.txt is taken by " + dir / "a/X.TXT" + " (Windows names ignore case)"},
        {false, {"--stub", fixture::build_path("sfxstub_win.exe"), "-o", dir / "OLD.SFX", dir / "a/X.TXT", "--as",
                 "x.txt", dir / "b/x.txt"},
         dir / "b/x.txt" + ": the member name x.txt is taken by " + dir / "a/X.TXT" + " (Windows names ignore case)"},
        {false, {"--windows", "-o", dir / "OLD.SFX", "--as", "A|B.TXT", dir / "a/X.TXT"},
         dir / "a/X.TXT" + ": the member name is refused: a character that Windows names cannot hold (one of "
                           "<>:\"|?*): the extractor stops at it with \"Write Error\""},
        {false, {"--windows", "-o", dir / "OLD.SFX", "--as", "conout$.txt", dir / "a/X.TXT"},
         dir / "a/X.TXT" + ": the member name is refused: the device name CONOUT$: the extractor stops at it with "
                           "\"Write Error\""},
        {false, {"--windows", "-o", dir / "OLD.SFX", "--as", "X.TXT ", dir / "a/X.TXT"},
         dir / "a/X.TXT" + ": the member name is refused: a component that ends in a dot or a blank, which Windows "
                           "drops: the extractor stops at it with \"Write Error\""},
        {false, {"--stub", dir / "text", "-o", dir / "OLD.SFX", dir / "a/X.TXT"},
         dir / "text" + ": not a stub (no MS-DOS, PE or ELF executable header)"},
        {false, {"--stub", dir / "tail.stub", "-o", dir / "OLD.SFX", dir / "a/X.TXT"},
         dir / "tail.stub" + ": not a stub (its executable headers declare " + n + " bytes, and 3" + follow},
        {false, {"--stub", dir / "offset.stub", "-o", dir / "OLD.SFX", dir / "a/X.TXT"},
         dir / "offset.stub" + ": not a stub (its executable headers declare " + n +
             " bytes, but it reads its archive from offset " + std::to_string(linux.size() + 5) + ")"},
        {false, {"--stub", dir / "nofield.exe", "-o", dir / "OLD.SFX", dir / "a/X.TXT"},
         dir / "nofield.exe" + ": not a stub (it has no name field)"},
        {true, {"--stub", dir / "short.exe", "-o", dir / "OLD.SFX", dir / "a/X.TXT"},
         dir / "short.exe" + ": not a stub (its executable headers declare " +
             (have_dos ? std::to_string(std::stoul(d) - 16) : "") + " bytes, but it reads its archive from offset " +
             d + ")"},
        {true, {"--stub", dir / "long.exe", "-o", dir / "OLD.SFX", dir / "a/X.TXT"},
         dir / "long.exe" + ": not a stub (its executable headers declare " +
             (have_dos ? std::to_string(std::stoul(d) + 16) : "") + " bytes, more than the file's " + d +
             ", but it reads its archive from offset " + d + ")"},
        {false, {"-o", dir / "OLD.SFX", dir / "OLD.SFX"}, "no files to add but the output file itself"},
        {false, {"--notice", dir / "OLD.SFX", "-o", dir / "OLD.SFX", dir / "a/X.TXT"},
         dir / "OLD.SFX" + ": the notice is the output file"},
    };
    if (device) {
        cases.push_back({false, {"-o", dir / "null", dir / "a/X.TXT", dir / "missing"},
                         dir / "null: not replaced: not a regular file (a device)"});
        cases.push_back({false, {"-o", dir / "nulllink", dir / "a/X.TXT", dir / "missing"},
                         dir / "nulllink: not replaced: a symbolic link to null"});
    }
    const std::vector<std::string> before = everything_in(dir.path());
    ASSERT_EQ(what_is_at(dir / "OLD.SFX"), "file: old contents");
    for (const Case& c : cases) {
        if (c.dos && !have_dos) continue;
        RunResult r = mksfx(c.args);
        std::string notice = c.message.find("no files to add") == 0
                                 ? "mksfx: " + dir / "OLD.SFX" + ": skipped: it is the output file\n"
                                 : "";
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_EQ(r.err, notice + "mksfx: " + c.message + "\n") << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(everything_in(dir.path()), before) << c.message;
    }
    if (!device) std::printf("note: no device node could be made here (not root): its rows did not run\n");

    // Names that differ in case are two files to the Linux stub.
    ASSERT_EQ(mksfx({"-q", "-o", dir / "NEW.SFX", dir / "a/X.TXT", dir / "b/x.txt"}).exit_code, 0);
    std::vector<std::string> members = members_of(dir / "NEW.SFX");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(member_name(members[0]), "X.TXT");
    EXPECT_EQ(member_name(members[1]), "x.txt");
}

// `mksfx -o A.SFX *` run twice: the second time A.SFX is among the inputs,
// is skipped with a notice, and the file comes out as the first time.
// The output is known by its device and inode when it exists (under
// another path, or a hard link), and by its path when it does not.
TEST(MksfxInputs, TheOutputAmongTheInputsIsSkipped) {
    TempDir dir;
    write_dated(dir / "A.TXT", text(std::string(3000, 'a')), 1700000000);
    write_dated(dir / "B.TXT", text("bee"), 1700000000);
    auto everything = [&dir] {
        std::vector<std::string> args = {"-q", "-o", "A.SFX"};
        for (const std::string& name : names_in(dir.path())) args.push_back(name);
        return args;
    };
    RunResult first = mksfx(everything(), dir.path());
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const Bytes made = fixture::read_file(dir / "A.SFX");

    RunResult again = mksfx(everything(), dir.path());
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.err, "mksfx: A.SFX: skipped: it is the output file\n");
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(fixture::read_file(dir / "A.SFX"), made);

    ASSERT_EQ(::link((dir / "A.SFX").c_str(), (dir / "LINK.SFX").c_str()), 0);
    RunResult other_paths = mksfx({"-q", "-o", "A.SFX", "./A.SFX", dir / "LINK.SFX", "A.TXT", "B.TXT"}, dir.path());
    EXPECT_EQ(other_paths.exit_code, 0) << other_paths.err;
    EXPECT_EQ(other_paths.err, "mksfx: ./A.SFX: skipped: it is the output file\nmksfx: " + dir / "LINK.SFX" +
                                   ": skipped: it is the output file\n");
    EXPECT_EQ(fixture::read_file(dir / "A.SFX"), made);

    RunResult not_there = mksfx({"-q", "-o", "C.SFX", "A.TXT", "./C.SFX", "B.TXT"}, dir.path());
    EXPECT_EQ(not_there.exit_code, 0) << not_there.err;
    EXPECT_EQ(not_there.err, "mksfx: ./C.SFX: skipped: it is the output file\n");
    std::vector<std::string> members = members_of(dir / "C.SFX");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(member_name(members[0]), "A.TXT");
    EXPECT_EQ(member_name(members[1]), "B.TXT");
}

// ---------------------------------------------------------------------------
// The stub and the output's name.

// The stub given with --stub is used as it is, with its kind's rules: the
// MS-DOS stub's file needs an 8.3 name, and takes a member name that the
// Linux stub could not tell from another, the Linux stub's any name.
TEST(MksfxStub, TheKindComesFromTheStub) {
    TempDir dir;
    fixture::write_file(dir / "A.TXT", text("hello\r\n"));
    const std::string linux_stub = fixture::build_path("sfxstub");
    RunResult elf = mksfx({"-q", "--stub", linux_stub, "-o", dir / "setup-linux.run", dir / "A.TXT"});
    ASSERT_EQ(elf.exit_code, 0) << elf.err;
    Bytes made = fixture::read_file(dir / "setup-linux.run");
    Bytes stub = fixture::read_file(linux_stub);
    ASSERT_TRUE(mksfx::set_name_field(stub, ""));  // the name does not fit: the field is empty
    ASSERT_GT(made.size(), stub.size());
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), made.begin()));

    const std::string dos_stub = fixture::build_path("sfxstub.exe");
    if (!exists(dos_stub)) GTEST_SKIP() << "no MS-DOS stub in this build";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--stub", dos_stub}, std::vector<std::string>{"--dos", "--stub", dos_stub}}) {
        std::vector<std::string> args = options;
        for (const std::string& a : {std::string("-q"), std::string("-o"), dir / "GO.EXE", dir / "A.TXT"})
            args.push_back(a);
        RunResult dos = mksfx(args);
        ASSERT_EQ(dos.exit_code, 0) << dos.err;
        made = fixture::read_file(dir / "GO.EXE");
        stub = fixture::read_file(dos_stub);
        ASSERT_TRUE(mksfx::set_name_field(stub, "GO.EXE"));
        ASSERT_GT(made.size(), stub.size());
        EXPECT_TRUE(std::equal(stub.begin(), stub.end(), made.begin()));
    }
}

// --windows, --dos with it, and those stubs given with --stub: each file
// begins with the stub it names, every name field of it set (the file for
// MS-DOS and Windows has one in each program).
TEST(MksfxStub, WindowsAndBothFromTheirStubs) {
    TempDir dir;
    fixture::write_file(dir / "A.TXT", text("hello\r\n"));
    const std::string win = fixture::build_path("sfxstub_win.exe"), both = fixture::build_path("sfxstub_dos_win.exe");
    struct Case {
        std::vector<std::string> options;
        std::string stub;
        size_t fields;
    };
    const Case cases[] = {
        {{"--windows"}, win, 1},
        {{"--stub", win}, win, 1},
        {{"--windows", "--stub", win}, win, 1},
        {{"--dos", "--windows"}, both, 2},
        {{"--stub", both}, both, 2},
        {{"--dos", "--windows", "--stub", both}, both, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options.back());
        if (!exists(c.stub)) continue;
        std::vector<std::string> args = c.options;
        for (const std::string& a : {std::string("-q"), std::string("-o"), dir / "GO.EXE", dir / "A.TXT"})
            args.push_back(a);
        RunResult r = mksfx(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Bytes made = fixture::read_file(dir / "GO.EXE"), stub = fixture::read_file(c.stub);
        EXPECT_EQ(mksfx::find_name_fields(stub).size(), c.fields);
        ASSERT_TRUE(mksfx::set_name_field(stub, "GO.EXE"));
        ASSERT_GT(made.size(), stub.size());
        EXPECT_TRUE(std::equal(stub.begin(), stub.end(), made.begin()));
        for (long at : mksfx::find_name_fields(made)) {
            if (static_cast<size_t>(at) >= stub.size()) continue;
            EXPECT_EQ(std::string(made.begin() + at, made.begin() + at + 7), std::string("GO.EXE\0", 7));
        }
    }
}

// Runs ./name in dir without /proc (a mount namespace with an empty
// /proc), or returns false when this machine allows no such namespace.
bool run_without_proc(const std::string& dir, const std::string& name, RunResult* result) {
    fixture::RunOptions o;
    o.cwd = dir;
    o.no_stdin = true;
    const std::string unshare = "/usr/bin/unshare";
    if (::access(unshare.c_str(), X_OK) != 0) return false;
    const std::string hide_proc = "mount -t tmpfs none /proc && test ! -e /proc/self";
    if (fixture::run_program({unshare, "-m", "--fork", "sh", "-c", hide_proc}, o).exit_code != 0) return false;
    *result = fixture::run_program({unshare, "-m", "--fork", "sh", "-c", hide_proc + " && exec ./\"$0\"", name}, o);
    return true;
}

// With the Linux stub the output may have any name. The stub finds itself
// through /proc/self/exe; without /proc, by the name field, which holds
// the name when it fits in 12 bytes and is left empty otherwise: the
// first 12 bytes of a longer name may well be another file, here another
// self-extracting file, whose members would be taken for this one's.
TEST(MksfxStub, AnyOutputNameWithTheLinuxStub) {
    TempDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    ::mkdir((dir / "run").c_str(), 0755);
    fixture::write_file(dir / "in/MINE.TXT", text("mine\r\n"));
    fixture::write_file(dir / "in/DECOY.TXT", text("decoy\r\n"));
    const std::string long_name = "install-kivsfx-demo.run", cut = long_name.substr(0, 12), short_name = "setup-v1.run";
    for (const std::string& name : {long_name, short_name})
        ASSERT_EQ(mksfx({"-q", "-o", dir / "run" + "/" + name, dir / "in/MINE.TXT"}).exit_code, 0) << name;
    ASSERT_EQ(mksfx({"-q", "-o", dir / "run" + "/" + cut, dir / "in/DECOY.TXT"}).exit_code, 0);

    auto field = [](const std::string& path) {
        Bytes file = fixture::read_file(path);
        long at = mksfx::find_name_field(file);
        return at < 0 ? std::string("(none)") : std::string(reinterpret_cast<const char*>(&file[static_cast<size_t>(at)]));
    };
    EXPECT_EQ(field(dir / "run" + "/" + long_name), "");
    EXPECT_EQ(field(dir / "run" + "/" + short_name), short_name);

    for (const std::string& name : {long_name, short_name}) {
        fixture::RunOptions o;
        o.cwd = dir / "run";
        RunResult r = fixture::run_program({dir / "run" + "/" + name}, o);
        EXPECT_EQ(r.exit_code, 0) << name;
        EXPECT_EQ(r.out, kBanner + "\r\nMINE.TXT .\r\n") << name;
        EXPECT_EQ(fixture::read_file(dir / "run/MINE.TXT"), text("mine\r\n")) << name;
        ::unlink((dir / "run/MINE.TXT").c_str());
    }

    RunResult r;
    if (!run_without_proc(dir / "run", short_name, &r)) GTEST_SKIP() << "no mount namespace without /proc here";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + "\r\nMINE.TXT .\r\n");
    EXPECT_TRUE(exists(dir / "run/MINE.TXT"));
    ::unlink((dir / "run/MINE.TXT").c_str());

    ASSERT_TRUE(run_without_proc(dir / "run", long_name, &r));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kBanner + "Rename to ");
    EXPECT_EQ(names_in(dir / "run"), (std::vector<std::string>{cut, long_name, short_name}));
}

// ---------------------------------------------------------------------------
// Member times.

// Two builds of the same bytes under different time zones, from files
// with different times: with SOURCE_DATE_EPOCH (the files being newer),
// whose member times are in UTC, or --mtime, with --utc where the time is
// a Unix time, the same bytes. The zones are POSIX rules, which need no
// time zone files.
TEST(MksfxTimes, TheSameBytesInAnyZone) {
    TempDir dir;
    const time_t epoch = 1718000000;  // 2024-06-10 06:13:20 UTC
    for (const char* sub : {"one", "two"}) {
        ::mkdir((dir / sub).c_str(), 0755);
        time_t when = epoch + (sub[0] == 'o' ? 1000 : 900000);
        write_dated(dir / sub + "/A.TXT", text(std::string(4000, 'a')), when);
        write_dated(dir / sub + "/B.TXT", text("bee"), when + 77);
    }
    auto build = [&dir](const std::string& sub, const std::string& tz, std::vector<std::string> options,
                        const std::string& source_date_epoch) {
        std::vector<std::string> args = options;
        for (const std::string& a : {std::string("-q"), std::string("-o"), dir / sub + "/OUT.SFX", dir / sub + "/A.TXT",
                                     dir / sub + "/B.TXT"})
            args.push_back(a);
        RunResult r = mksfx(args, "", {"TZ=" + tz, "SOURCE_DATE_EPOCH=" + source_date_epoch});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Bytes out = fixture::read_file(dir / sub + "/OUT.SFX");
        ::unlink((dir / sub + "/OUT.SFX").c_str());
        return out;
    };
    const std::string sde = std::to_string(epoch);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string source_date_epoch;
        const char* listed;  // both members' date and time
    };
    const Case cases[] = {
        {"SOURCE_DATE_EPOCH", {}, sde, "2024-06-10 06:13:20"},
        {"SOURCE_DATE_EPOCH, --utc", {"--utc"}, sde, "2024-06-10 06:13:20"},
        {"--mtime @, --utc", {"--utc", "--mtime", "@" + sde}, "", "2024-06-10 06:13:20"},
        {"--mtime @, SOURCE_DATE_EPOCH", {"--mtime", "@" + sde}, "1", "2024-06-10 06:13:20"},
        {"--mtime date", {"--mtime", "2001-02-03T04:05:07"}, "", "2001-02-03 04:05:06"},
        {"--mtime date, --utc", {"--mtime=2001-02-03 04:05", "--utc"}, "", "2001-02-03 04:05:00"},
        {"--mtime day", {"--mtime", "2001-02-03"}, "", "2001-02-03 00:00:00"},
        {"--mtime later than SOURCE_DATE_EPOCH", {"--mtime", "2030-01-01"}, sde, "2030-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        Bytes one = build("one", "AAA-9", c.options, c.source_date_epoch);
        Bytes two = build("two", "BBB+5", c.options, c.source_date_epoch);
        EXPECT_EQ(one, two) << c.what;
        fixture::write_file(dir / "ONE.SFX", one);
        for (const std::string& line : members_of(dir / "ONE.SFX")) EXPECT_EQ(member_date(line), c.listed) << c.what;
    }
    // In local time the zone shows: with --local, and with neither --utc
    // nor SOURCE_DATE_EPOCH (the time then a Unix time of --mtime); without
    // SOURCE_DATE_EPOCH the files' own times show.
    EXPECT_NE(build("one", "AAA-9", {"--local"}, sde), build("two", "BBB+5", {"--local"}, sde));
    EXPECT_NE(build("one", "AAA-9", {"--local", "--mtime", "@" + sde}, "1"),
              build("two", "BBB+5", {"--local", "--mtime", "@" + sde}, "1"));
    EXPECT_NE(build("one", "AAA-9", {"--mtime", "@" + sde}, ""), build("two", "BBB+5", {"--mtime", "@" + sde}, ""));
    EXPECT_NE(build("one", "UTC0", {"--utc"}, ""), build("two", "UTC0", {"--utc"}, ""));
}

// SOURCE_DATE_EPOCH moves only the times later than it; in UTC, unless
// --local asks for local time (in which the zone shows).
TEST(MksfxTimes, SourceDateEpochClampsLaterTimes) {
    TempDir dir;
    write_dated(dir / "OLD.TXT", text("old"), 1000000000);  // 2001-09-09 01:46:40 UTC
    write_dated(dir / "NEW.TXT", text("new"), 1800000000);  // 2027-01-15 08:00:00 UTC
    struct Case {
        std::vector<std::string> options;
        std::string tz, old_time, new_time;
    };
    const Case cases[] = {
        {{"--utc"}, "AAA-9", "2001-09-09 01:46:40", "2024-06-10 06:13:20"},
        {{}, "AAA-9", "2001-09-09 01:46:40", "2024-06-10 06:13:20"},
        {{"--local"}, "AAA-9", "2001-09-09 10:46:40", "2024-06-10 15:13:20"},
        {{"--local"}, "UTC0", "2001-09-09 01:46:40", "2024-06-10 06:13:20"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        for (const std::string& a : {std::string("-q"), std::string("-o"), dir / "T.SFX", dir / "OLD.TXT", dir / "NEW.TXT"})
            args.push_back(a);
        RunResult r = mksfx(args, "", {"TZ=" + c.tz, "SOURCE_DATE_EPOCH=1718000000"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> members = members_of(dir / "T.SFX");
        ASSERT_EQ(members.size(), 2u);
        EXPECT_EQ(member_date(members[0]), c.old_time) << c.tz;
        EXPECT_EQ(member_date(members[1]), c.new_time) << c.tz;
    }
}

// Times outside the years MS-DOS keeps are held at its first and last
// time, as file times are.
TEST(MksfxTimes, MtimeOutsideTheMsDosYears) {
    TempDir dir;
    fixture::write_file(dir / "A.TXT", text("a"));
    const std::pair<const char*, const char*> cases[] = {
        {"@0", "1980-01-01 00:00:00"},        {"@-86400", "1980-01-01 00:00:00"},
        {"1979-12-31T23:59:59", "1980-01-01 00:00:00"}, {"2107-12-31T23:59:59", "2107-12-31 23:59:58"},
        {"2108-01-01", "2107-12-31 23:59:58"}, {"@9999999999999", "2107-12-31 23:59:58"},
        {"2000-02-29T23:59:59", "2000-02-29 23:59:58"},
    };
    for (const auto& [when, listed] : cases) {
        RunResult r = mksfx({"-q", "--utc", "--mtime", when, "-o", dir / "T.SFX", dir / "A.TXT"});
        ASSERT_EQ(r.exit_code, 0) << when << ": " << r.err;
        std::vector<std::string> members = members_of(dir / "T.SFX");
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(member_date(members[0]), listed) << when;
    }
}

}  // namespace
