// The Windows stub end to end: real self-extracting files made from
// build/sfxstub_win.exe, run by wine (through its console, no display) in
// temporary directories, and judged by their console bytes, exit codes and
// the files and times they leave. The MS-DOS stub's case table runs here
// whole, against the very same expectations; Windows' own name rules, its
// code page, a full disk, Ctrl-C and the file times have rows of their own.
//
// The wine prefix is made once per ctest run (the fixture wine_prefix, see
// wine.cmake) and named by WINEPREFIX. Standard input and output are files,
// not a console: keys come as bytes, and the console bytes are the bytes
// written, as on every other host. File names reach Linux as UTF-8.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive.h"
#include "dos_cases.h"
#include "name_table.h"
#include "process.h"
#include "pty_run.h"
#include "streams.h"
#include "stub_time_cases.h"

namespace {

namespace fs = std::filesystem;
using namespace doscases;
using fixture::bytes;
using fixture::Member;
using fixture::RunOptions;
using fixture::RunResult;

// The stub under test: build/sfxstub_win.exe, or the file KIV_WINDOWS_STUB
// names (build/sfxstub_dos_win.exe, the file for MS-DOS and Windows).
std::string stub_path() { return fixture::build_path_or_env("KIV_WINDOWS_STUB", "sfxstub_win.exe"); }

// Every file the test puts there before a run bears this time, which no
// member has: 2001-02-03 04:05:06 UTC.
const time_t kBefore = stubtimes::utc(2001, 2, 3, 4, 5, 6);

void put_before(const std::string& dir, const Files& files) {
    put_files(dir, files);
    for (auto& [name, data] : files) {
        struct timeval tv[2] = {{kBefore, 0}, {kBefore, 0}};
        ::utimes((dir + "/" + name).c_str(), tv);
    }
}

time_t mtime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

class Wine : public ::testing::Test {
protected:
    void SetUp() override {
        const char* prefix = std::getenv("WINEPREFIX");
        ASSERT_TRUE(prefix && *prefix) << "WINEPREFIX is not set: run through ctest, whose fixture makes the prefix";
        ASSERT_TRUE(fs::exists(stub_path())) << stub_path();
    }
};

// `wine X.EXE` in cwd, the keys as standard input, UTC unless a TZ is given.
RunResult run_wine(const std::string& exe, const std::string& cwd, const std::string& keys,
                   RunOptions options = {}) {
    options.cwd = cwd;
    options.input = keys;
    options.env.insert(options.env.begin(), {"WINEDEBUG=-all", "TZ=UTC0", "LANG=C.UTF-8"});
    return fixture::run_program({KIV_WINE, exe}, options);
}

struct Outcome {
    std::string out;
    int exit_code;
    Files files;
};

// One case as the MS-DOS suite lays it out: W/X.EXE in a case directory,
// run in W; every file of the case directory afterwards, X.EXE aside.
Outcome run_case(const std::string& dir, const Bytes& archive, const Files& before, const std::string& keys,
                 RunOptions options = {}) {
    fs::create_directories(dir + "/W");
    put_before(dir, before);
    fixture::write_file(dir + "/W/X.EXE", make_sfx(stub_path(), archive, "X.EXE"), 0755);
    RunResult r = run_wine(dir + "/W/X.EXE", dir + "/W", keys, options);
    return {r.out, r.signal ? -r.signal : r.exit_code, list_files(dir, "W/X.EXE")};
}

void expect_outcome(const Outcome& o, const std::string& out, int exit_code, const Files& want) {
    EXPECT_EQ(o.out, out);
    EXPECT_EQ(o.exit_code, exit_code);
    EXPECT_TRUE(o.files == want) << "files: " << describe(o.files) << "\nwanted: " << describe(want);
}

// The MS-DOS stub's cases, every one of them but the runs of the table of
// member names (Windows has its own column there): the same console bytes,
// exit code and files. Each file a member made bears the member's date and
// time; each file that was there before and is left as it was keeps its
// own.
TEST_F(Wine, MsDosCasesAlike) {
    for (const Case& c : make_cases()) {
        if (c.names) continue;
        SCOPED_TRACE(c.title);
        fixture::TempDir dir;
        Outcome o = run_case(dir.path(), c.archive, c.before, c.keys);
        expect_outcome(o, c.out, c.exit_code, c.after);
        for (auto& [name, data] : c.after) {
            auto was = c.before.find(name);
            bool kept = was != c.before.end() && was->second == data;
            long long want = kept ? kBefore : stubtimes::utc(2026, 12, 22, 11, 30, 44);
            EXPECT_EQ(mtime(dir / name), want) << name;
        }
    }
}

// The table of member names (name_table.h), Windows' column: its own rules
// (Win32's characters, streams, trailing dots and blanks, its console
// names, network paths), the code page, and the MS-DOS ones it keeps.
TEST_F(Wine, NameTable) {
    for (const names::StubRun& run : names::stub_runs(names::WINDOWS)) {
        SCOPED_TRACE(run.title);
        fixture::TempDir dir;
        Outcome o = run_case(dir.path(), run.archive, names::before(), "yyy");
        expect_outcome(o, kBanner + run.console, run.exit_code, run.after);
    }
}

// What cannot be replaced in place is not replaced: a read-only file, a
// directory. The member fails and the file stays as it was.
TEST_F(Wine, OverwriteOfWhatCannotBeReplaced) {
    fixture::TempDir dir;
    fs::create_directories(dir / "W");
    put_before(dir.path(), {{"W/RO.TXT", bytes("old")}});
    ::chmod((dir / "W/RO.TXT").c_str(), 0444);
    Outcome o = run_case(dir.path(), fixture::archive({fixture::stored("RO.TXT", bytes("new"))}), {}, "y");
    expect_outcome(o, kBanner + "\r\nRO.TXT Overwrite [Y/N] Y Write Error", 1, {{"W/RO.TXT", bytes("old")}});
    EXPECT_EQ(mtime(dir / "W/RO.TXT"), kBefore);
}

// A file size limit makes a write fall short, as a full disk does: the
// member fails with "Write Error", a file of its name keeps its bytes and
// time, and nothing else is left; the members before it are whole.
TEST_F(Wine, FullDiskLosesNothing) {
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "new name");
        fixture::TempDir dir;
        Files before;
        if (existing) before["W/BIG.BIN"] = kKeep;
        RunOptions limited;
        limited.file_size_limit = 100000;
        Outcome o = run_case(dir.path(),
                             fixture::archive({fixture::stored("A.TXT", bytes("a")),
                                               fixture::stored("BIG.BIN", fixture::noise(200000, 9)),
                                               fixture::stored("C.TXT", bytes("c"))}),
                             before, "y", limited);
        Files want = before;
        want["W/A.TXT"] = bytes("a");
        expect_outcome(o,
                       kBanner + "\r\nA.TXT .\r\nBIG.BIN " + (existing ? "Overwrite [Y/N] Y " : "") + ".Write Error",
                       1, want);
        if (existing) {
            EXPECT_EQ(mtime(dir / "W/BIG.BIN"), kBefore);
        }
    }
}

// The file times: a header's date and time as local time by the zone's rule
// for that date, and a stamp that names no real moment leaving the file's
// own time; the Linux stub's own cases.
TEST_F(Wine, HeaderTimes) {
    for (const auto& c : stubtimes::header_times()) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        Member m = fixture::stored("A.TXT", bytes("x"));
        m.header.date = c.date;
        m.header.time = c.time;
        RunOptions o;
        o.env = {c.tz};
        Outcome got = run_case(dir.path(), fixture::archive({m}), {}, "", o);
        EXPECT_EQ(got.exit_code, 0);
        EXPECT_EQ(mtime(dir / "W/A.TXT"), c.expected);
    }
    for (const auto& c : stubtimes::impossible_times()) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        RunOptions o;
        o.env = {c.tz};
        time_t before = std::time(nullptr);
        Outcome got = run_case(dir.path(), stubtimes::impossible_archive(c), {}, "", o);
        time_t after = std::time(nullptr);
        EXPECT_EQ(got.out, kBanner + "\r\nbad.txt .\r\ngood.txt .\r\n");
        stubtimes::expect_impossible_kept(dir / "W/bad.txt", dir / "W/good.txt", before, after);
    }
}

// The short alias wine gives the entry named long in dir, as `dir /x`
// lists it ("" if it lists none).
std::string alias_of(const std::string& dir, const std::string& long_name) {
    RunOptions options;
    options.cwd = dir;
    options.env = {"WINEDEBUG=-all", "LANG=C.UTF-8"};
    std::istringstream listing(fixture::run_program({KIV_WINE, "cmd", "/c", "dir", "/x"}, options).out);
    for (std::string line; std::getline(listing, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() <= long_name.size() + 1 || line.compare(line.size() - long_name.size(), long_name.size(), long_name) != 0)
            continue;
        std::istringstream words(line.substr(0, line.size() - long_name.size()));
        std::string word, alias;
        while (words >> word) alias = word;
        return alias.find('~') != std::string::npos ? alias : "";
    }
    return "";
}

// A member named like the short alias of an entry of a longer name reaches
// that entry, which the user never named: the name is refused as a hostile
// one is ("Write Error", exit code 1), with no question, even with keys
// that say yes; the entry and what is in it keep their bytes and times, and
// nothing is made. A member that is the entry's own name in other capitals
// is the entry itself, and is asked about and replaced as ever.
TEST_F(Wine, ShortAliasIsRefused) {
    struct AliasCase {
        const char* what;
        std::string long_name;  // in W, the entry whose alias the member takes
        std::string below;      // the member's name after the alias ("" names the entry itself)
        Files before;
    };
    const AliasCase cases[] = {
        {"a file's alias", "Long file name.txt", "", {{"W/Long file name.txt", kKeep}}},
        {"a directory's alias on the way", "Long dir name", "\\X.TXT", {{"W/Long dir name/X.TXT", kKeep}}},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fs::create_directories(dir / "W");
        put_before(dir.path(), c.before);
        std::string alias = alias_of(dir / "W", c.long_name);
        ASSERT_NE(alias, "") << "wine lists no short alias for " << c.long_name;
        std::string member = alias + c.below;
        Outcome o = run_case(dir.path(),
                             fixture::archive({fixture::stored(member, bytes("new")), fixture::stored("OK.TXT", bytes("ok"))}),
                             {}, "YYY");
        expect_outcome(o, kBanner + "\r\n" + member + " Write Error", 1, c.before);
        for (auto& [name, data] : c.before) EXPECT_EQ(mtime(dir / name), kBefore) << name;
    }
    fixture::TempDir dir;
    Outcome o = run_case(dir.path(), fixture::archive({fixture::stored("SHORT.TXT", bytes("new"))}),
                         {{"W/Short.txt", kKeep}}, "Y");
    expect_outcome(o, kBanner + "\r\nSHORT.TXT Overwrite [Y/N] Y .\r\n", 0, {{"W/Short.txt", bytes("new")}});
}

// Self-extracting files as mksfx --windows makes them, every method: the
// console that their members predict, and the files whole.
TEST_F(Wine, BuilderOutputExtracts) {
    fixture::TempDir inputs;
    std::vector<std::string> argv = {fixture::build_path("mksfx"), "--windows", "-q", "-m", "", "-o", ""};
    if (std::getenv("KIV_WINDOWS_STUB")) argv.insert(argv.end(), {"--stub", stub_path()});
    for (auto& [name, data] : builder_inputs()) {
        fixture::write_file(inputs / name, data);
        argv.push_back(inputs / name);
    }
    Files want;
    for (auto& [name, data] : builder_inputs()) want["W/" + name] = data;
    for (const char* method : {"6", "5", "4", "0"}) {
        SCOPED_TRACE(std::string("mksfx -m ") + method);
        fixture::TempDir dir;
        fs::create_directories(dir / "W");
        argv[4] = method;
        argv[6] = dir / "W/X.EXE";
        RunResult made = fixture::run_program(argv);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        Times times;
        std::string out = console_for(fixture::read_file(dir / "W/X.EXE"), "W/", &times);
        RunResult r = run_wine(dir / "W/X.EXE", dir / "W", "");
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(list_files(dir.path(), "W/X.EXE") == want) << describe(list_files(dir.path(), "W/X.EXE"));
        for (auto& [name, when] : times) {
            struct tm t = {};
            t.tm_year = 80 + (when.first >> 9), t.tm_mon = (when.first >> 5 & 15) - 1, t.tm_mday = when.first & 31;
            t.tm_hour = when.second >> 11, t.tm_min = when.second >> 5 & 63, t.tm_sec = (when.second & 31) * 2;
            EXPECT_EQ(mtime(dir / name), timegm(&t)) << name;
        }
    }
}

// On a terminal, wine gives the program a console: keys come one at a time
// from ReadConsoleInputW, with no echo (the x is neither shown nor taken),
// and a name from the code page is shown as its character (here as UTF-8),
// not as the byte. (The console's code page here is the OEM one, which the
// bytes would be shown in too: what this does not tell apart is
// WriteConsoleW from a plain write. Wine draws the console with cursor
// sequences, which are taken out before the text is looked at.)
TEST_F(Wine, ConsoleShowsCharactersAndReadsKeysUnechoed) {
    fixture::TempDir dir;
    fs::create_directories(dir / "W");
    fixture::write_file(dir / "W/B\xC3\xA9.TXT", bytes("old"));
    fixture::write_file(dir / "W/X.EXE",
                        make_sfx(stub_path(),
                                 fixture::archive({fixture::stored("B\x82.TXT", bytes("new")),
                                                   fixture::stored("C.TXT", bytes("c"))}),
                                 "X.EXE"),
                        0755);
    ::setenv("WINEDEBUG", "-all", 1);
    fixture::PtyRun run(std::vector<std::string>{KIV_WINE, "X.EXE"}, dir / "W");
    ASSERT_TRUE(run.wait_for("]")) << run.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.type("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run.type("y");
    int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string shown;
    const std::string& raw = run.output();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !std::isalpha(static_cast<unsigned char>(raw[i]))) ++i;
            continue;
        }
        shown += raw[i];
    }
    EXPECT_NE(shown.find("B\xC3\xA9.TXT"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x82'), std::string::npos) << shown;
    EXPECT_NE(shown.find("Overwrite"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('x'), std::string::npos) << shown;
    EXPECT_NE(shown.find("C.TXT"), std::string::npos) << shown;
    EXPECT_TRUE(list_files(dir.path(), "W/X.EXE") ==
                (Files{{"W/B\xC3\xA9.TXT", bytes("new")}, {"W/C.TXT", bytes("c")}}))
        << describe(list_files(dir.path(), "W/X.EXE"));
}

// Found by its own path from another directory, whatever the name field
// says: the files go to the working directory.
TEST_F(Wine, RunByPathFromAnotherDirectory) {
    fixture::TempDir dir;
    fs::create_directories(dir / "W/SUB");
    fixture::write_file(dir / "W/X.EXE", make_sfx(stub_path(), kReal, "GONE.EXE"), 0755);
    RunResult r = run_wine("../X.EXE", dir / "W/SUB", "");
    EXPECT_EQ(r.out, kBanner + "\r\nA.TXT .\r\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(list_files(dir.path(), "W/X.EXE") == (Files{{"W/SUB/A.TXT", bytes("real")}}));
}

// Whether a temporary file of at least that size lies in dir.
bool has_temp(const std::string& dir, long long at_least) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("KIVSFX$.", 0) == 0 && e.is_regular_file() &&
            static_cast<long long>(e.file_size()) >= at_least)
            return true;
    return false;
}

// Starts `wine X.EXE` in dir/W with standard input from dir/keys and the
// console into dir/console; its process id.
pid_t start_wine(const fixture::TempDir& dir) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open((dir / "keys").c_str(), O_RDONLY);
        int out = ::open((dir / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0), ::dup2(out, 1), ::dup2(out, 2);
        ::signal(SIGINT, SIG_DFL);
        if (::chdir((dir / "W").c_str()) != 0) _exit(126);
        ::setenv("WINEDEBUG", "-all", 1);
        ::execl(KIV_WINE, KIV_WINE, "X.EXE", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The wait status, or -1 (the child killed) when it is still running after
// ten seconds.
int wait_ten_seconds(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 10000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

std::string text_of(const std::string& path) {
    Bytes b = fixture::read_file(path);
    return std::string(b.begin(), b.end());
}

// A name that was free when the stub looked, taken by another program while
// the member is written: without the user's yes nothing is replaced, so the
// move onto the name fails ("Write Error", exit code 1), the other file
// keeps its bytes, and the member's file is gone.
TEST_F(Wine, NameTakenMeanwhileIsKept) {
    const uint32_t matches = 256 * 1024;  // 64 MiB and one byte of 'k'
    Member big = fixture::packed(6, "BIG.BIN", fixture::repeated_k(matches), Bytes(1 + 256 * matches, 'k'));
    fixture::TempDir dir;
    fs::create_directories(dir / "W");
    fixture::write_file(dir / "W/X.EXE", make_sfx(stub_path(), fixture::archive({big}), "X.EXE"), 0755);
    fixture::write_file(dir / "keys", {});
    pid_t pid = start_wine(dir);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!has_temp(dir / "W", 1 << 20) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(has_temp(dir / "W", 1 << 20)) << "the member's file never grew";
    fixture::write_file(dir / "W/BIG.BIN", kKeep);
    int status = wait_ten_seconds(pid);
    ASSERT_NE(status, -1) << "still running after 10 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    std::string shown = text_of(dir / "console");
    const std::string end = "Write Error";
    EXPECT_TRUE(shown.size() > end.size() && shown.compare(shown.size() - end.size(), end.size(), end) == 0) << shown;
    Files got = list_files(dir.path(), "W/X.EXE");
    got.erase("keys");
    got.erase("console");
    EXPECT_TRUE(got == (Files{{"W/BIG.BIN", kKeep}})) << "files: " << describe(got);
}

// Ctrl-C while a member is written (wine hands SIGINT to the program as
// the console's Ctrl-C event): exit code 1, the member's unfinished file
// gone, an existing file of its name as it was.
TEST_F(Wine, CtrlCMidMemberLosesNothing) {
    Member huge = fixture::packed(6, "BIG.BIN", fixture::repeated_k(32 * 65536), {});
    huge.header.original_size = 1 + 32u * 65536 * 256;
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "new name");
        fixture::TempDir dir;
        fs::create_directories(dir / "W");
        if (existing) put_before(dir.path(), {{"W/BIG.BIN", kKeep}});
        fixture::write_file(dir / "W/X.EXE", make_sfx(stub_path(), fixture::archive({huge}), "X.EXE"), 0755);
        fixture::write_file(dir / "keys", bytes("y"));
        pid_t pid = start_wine(dir);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!has_temp(dir / "W", 1 << 20) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(has_temp(dir / "W", 1 << 20)) << "the member's file never grew";
        ::kill(pid, SIGINT);
        int status = wait_ten_seconds(pid);
        ASSERT_NE(status, -1) << "still running 10 s after Ctrl-C";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        std::string shown = text_of(dir / "console");
        std::string line = kBanner + "\r\nBIG.BIN " + (existing ? "Overwrite [Y/N] Y " : "");
        EXPECT_EQ(shown.substr(0, line.size()), line);
        EXPECT_EQ(shown.find_first_not_of('.', line.size()), std::string::npos) << shown;
        Files want;
        if (existing) want["W/BIG.BIN"] = kKeep;
        Files got = list_files(dir.path(), "W/X.EXE");
        got.erase("keys");
        got.erase("console");
        EXPECT_TRUE(got == want) << "files: " << describe(got);
        if (existing) {
            EXPECT_EQ(mtime(dir / "W/BIG.BIN"), kBefore);
        }
    }
}

}  // namespace

namespace {

// The file itself, read from its headers: a 32-bit x86 console program
// for Windows 5.01 (XP) and later, at most 16 KB (with the MS-DOS program
// in front of it too), importing from kernel32.dll and nothing else, its
// archive offset (the end of its last section) its own size.
class WindowsImage : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsImage, ConsoleForXpKernel32OnlyAndSmall) {
    const Bytes f = fixture::read_file(fixture::build_path(GetParam()));
    ASSERT_GE(f.size(), 512u);
    EXPECT_LE(f.size(), 16384u);
    auto u16 = [&f](size_t at) { return static_cast<uint32_t>(f.at(at) | f.at(at + 1) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t pe = u32(0x3C);
    ASSERT_EQ(u32(pe), 0x4550u) << "PE signature";
    EXPECT_EQ(u16(pe + 4), 0x14Cu) << "i386";
    size_t opt = pe + 24;
    ASSERT_EQ(u16(opt), 0x10Bu) << "PE32";
    EXPECT_EQ(u16(opt + 68), 3u) << "console subsystem";
    EXPECT_EQ(u16(opt + 48), 5u);
    EXPECT_EQ(u16(opt + 50), 1u) << "subsystem version 5.01";
    EXPECT_EQ(u16(opt + 40), 5u) << "operating system version 5";
    // Sections: the farthest end of their file bytes, and the address map
    // that finds the import directory's bytes.
    size_t sections = u16(pe + 6), table = opt + u16(pe + 20);
    uint32_t end = 0;
    auto file_at = [&](uint32_t rva) -> size_t {
        for (size_t i = 0; i < sections; ++i) {
            size_t s = table + 40 * i;
            uint32_t va = u32(s + 12), size = u32(s + 16), raw = u32(s + 20);
            if (rva >= va && rva < va + size) return raw + (rva - va);
        }
        ADD_FAILURE() << "address " << rva << " in no section";
        return 0;
    };
    for (size_t i = 0; i < sections; ++i) end = std::max(end, u32(table + 40 * i + 20) + u32(table + 40 * i + 16));
    EXPECT_EQ(end, f.size()) << "nothing after the last section";
    std::vector<std::string> dlls;
    for (size_t d = file_at(u32(opt + 104)); d != 0 && u32(d + 12) != 0; d += 20) {
        std::string name;
        for (size_t at = file_at(u32(d + 12)); at != 0 && f.at(at) != 0; ++at) name += static_cast<char>(f.at(at));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        dlls.push_back(name);
    }
    EXPECT_EQ(dlls, std::vector<std::string>{"kernel32.dll"});
}

// The Windows stub, and the file that is the MS-DOS stub too.
INSTANTIATE_TEST_SUITE_P(Stubs, WindowsImage, ::testing::Values("sfxstub_win.exe", "sfxstub_dos_win.exe"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "sfxstub_win.exe" ? "Windows" : "DosWindows";
                         });

}  // namespace
