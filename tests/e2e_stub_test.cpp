// End-to-end tests of the Linux stub: the real build/sfxstub, made into
// self-extracting files with hand-made archives, run in temporary
// directories. Each test checks the console bytes, the exit code and what
// the run left on disk: file bytes, modes and modification times.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"
#include "archive/crc16.h"
#include "archive/name_field.h"
#include "e2e_sandbox.h"
#include "stub_time_cases.h"
#include "process.h"
#include "streams.h"

namespace {

using namespace e2e;
using fixture::Bytes;
using fixture::Member;
using fixture::RunOptions;
using fixture::RunResult;
using fixture::with_crc;
using fixture::with_extra;
using fixture::with_id;

// ---------------------------------------------------------------------------
// Whole runs: archive in, console, exit code and files out.

struct RunCase {
    const char* what;
    Bytes archive;
    // The bytes given to the stub as standard input. A prompt that finds them used up is answered
    // N, so a case that expects a prompt to go on must supply a Y here.
    std::string keys;
    // What follows the banner, one string per CR LF that the member loop prints. An error about a
    // member stays on that member's line, as in "a.txt .CRC Error", while "Header Error" has a
    // line to itself because no name has been shown yet. A closing "" stands for the CR LF printed
    // before the end is noticed; runs that stop early, by an error or by N at a notice, do not
    // have it.
    std::vector<std::string> lines;
    int exit_code;
    // Names and contents that must be in out/. The number of pairs is also compared with the
    // number of directory entries, so names here must be distinct and lie directly in out/, not in
    // a subdirectory.
    std::vector<std::pair<std::string, Bytes>> files;  // expected in out/ afterwards
    std::vector<std::string> absent;                   // must not exist afterwards
    std::vector<std::string> undated = {};             // files left without the header's time
};

// Adds one to the byte at index 1, which lies in the first member's header, so later members stay
// as they were. The cast wraps 255 to 0, so the byte differs from before whatever it held. The
// archive must have at least two bytes; it is taken by value and the caller's copy is not changed.
Bytes with_bad_checksum(Bytes archive) {
    archive[1] = static_cast<uint8_t>(archive[1] + 1);
    return archive;
}

TEST(StubRun, ConsoleExitCodeAndFiles) {
    using fixture::archive;
    using fixture::bytes;
    using fixture::noise;
    using fixture::stored;
    const Bytes hi = bytes("hi\n");
    const Member a = stored("a.txt", hi);
    const Member b = stored("b.txt", bytes("bee"));
    // Each unpacks to 1 + 300 * 256 = 76,801 bytes. With a window of 32,768 that is two full runs
    // and a third of 11,265, hence the three dots expected below.
    const Member m5 = compressed(5, "m5.bin"), m6 = compressed(6, "m6.bin");
    // The stored sizes sit on the edges of the 65,280-byte chunk, each chunk giving one dot:
    // 65,280 gives one, 65,281 needs a second chunk for its last byte, 130,560 is two full chunks
    // with no empty third, and size 0 gives none. Cases that fail midway put a sound member before
    // the bad one to show that finished files stay, and the CRC case puts another after it to show
    // that the run stops there.
    const std::vector<RunCase> cases = {
        {"no member, end byte only", archive({}), "", {""}, 0, {}, {}},
        {"a file of exactly the stub's size", {}, "", {""}, 0, {}, {}},
        {"no end byte after the last member", archive({a}, false), "", {"a.txt .", ""}, 0, {{"a.txt", hi}}, {}},
        {"two members", archive({a, b}), "", {"a.txt .", "b.txt .", ""}, 0, {{"a.txt", hi}, {"b.txt", bytes("bee")}}, {}},
        {"stored size 0: empty file, no dot", archive({stored("e", {})}), "", {"e ", ""}, 0, {{"e", {}}}, {}},
        {"stored 65,280: one chunk", archive({stored("s", noise(65280))}), "", {"s .", ""}, 0, {{"s", noise(65280)}}, {}},
        {"stored 65,281: two chunks", archive({stored("s", noise(65281))}), "", {"s ..", ""}, 0, {{"s", noise(65281)}}, {}},
        {"stored 130,560: two full chunks", archive({stored("s", noise(130560))}), "", {"s ..", ""}, 0, {{"s", noise(130560)}}, {}},
        {"method 5 in three runs", archive({m5}), "", {"m5.bin ...", ""}, 0, {{"m5.bin", Bytes(76801, 'k')}}, {}},
        {"method 6 in three runs", archive({m6}), "", {"m6.bin ...", ""}, 0, {{"m6.bin", Bytes(76801, 'k')}}, {}},
        {"further header bytes", archive({with_extra(a, {1, 2, 3}), b}), "", {"a.txt .", "b.txt .", ""}, 0, {{"a.txt", hi}, {"b.txt", bytes("bee")}}, {}},
        {"bad checksum", with_bad_checksum(archive({a})), "", {"Header Error"}, 1, {}, {"a.txt"}},
        {"method -kv1-", archive({with_id(a, "-kv1-")}), "", {"Header Error"}, 1, {}, {"a.txt"}},
        {"method -kv3-", archive({with_id(a, "-kv3-")}), "", {"Header Error"}, 1, {}, {"a.txt"}},
        {"method -kv7-", archive({with_id(a, "-kv7-")}), "", {"Header Error"}, 1, {}, {"a.txt"}},
        {"method -KV5-", archive({with_id(a, "-KV5-")}), "", {"Header Error"}, 1, {}, {"a.txt"}},
        {"bad header after a good member", archive({a, with_id(b, "-kv2-")}), "", {"a.txt .", "Header Error"}, 1, {{"a.txt", hi}}, {"b.txt"}},
        {"CRC mismatch deletes the file", archive({b, with_crc(a, static_cast<uint16_t>(mksfx::crc16(hi) ^ 1)), b}), "", {"b.txt .", "a.txt .CRC Error"}, 1, {{"b.txt", bytes("bee")}}, {"a.txt"}},
        {"broken compressed data leaves nothing", archive({broken("x.bin")}), "", {"x.bin Broken file  Error"}, 1, {}, {"x.bin"}},
        {"directory entry without data", archive({fixture::directory("sub"), a}), "", {"sub/ ", "a.txt .", ""}, 0, {{"a.txt", hi}}, {"sub"}},
        {"directory entry whose data is read as the next header", archive({fixture::directory("sub", archive({b}, false)), a}), "", {"sub/ ", "b.txt .", "a.txt .", ""}, 0, {{"a.txt", hi}, {"b.txt", bytes("bee")}}, {"sub"}},
        {"notice, Y goes on", archive({notice("Read me\r\n"), a}), "y", {"Read me\r\n[Y/N] Y ", "a.txt .", ""}, 0, {{"a.txt", hi}}, {}},
        {"notice, N ends the run", archive({notice("Read me\r\n"), a}), "n", {"Read me\r\n[Y/N] N "}, 0, {}, {"a.txt"}},
        {"notice, ignored keys before Y", archive({notice("x"), a}), "q1 \r\nY", {"x[Y/N] Y ", "a.txt .", ""}, 0, {{"a.txt", hi}}, {}},
        {"notice, input ends: N", archive({notice("x"), a}), "", {"x[Y/N] N "}, 0, {}, {"a.txt"}},
        {"notice with a wrong CRC goes unnoticed", archive({with_crc(notice("x"), 0), a}), "y", {"x[Y/N] Y ", "a.txt .", ""}, 0, {{"a.txt", hi}}, {}},
        {"\"!x\" is an ordinary file", archive({stored("!x", hi)}), "", {"!x .", ""}, 0, {{"!x", hi}}, {}},
        {"empty name cannot be created", archive({stored("", hi)}), "", {" Write Error"}, 1, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case: a file left by an earlier one would bring up the
        // overwrite prompt and change the expected console.
        Sandbox box(c.archive);
        RunResult r = box.run(c.keys);
        EXPECT_EQ(r.out, screen(c.lines));
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, "");
        for (const auto& [name, content] : c.files) {
            EXPECT_TRUE(exists(box.at(name))) << name;
            EXPECT_EQ(fixture::read_file(box.at(name)), content) << name;
            struct stat st;
            ASSERT_EQ(::stat(box.at(name).c_str(), &st), 0);
            // Files carry the header's time unless the case lists them as undated. Comparing the
            // two booleans checks both directions: a listed file that did get the header's time
            // fails as well. The header's stamp is read as local time on both sides, so the test
            // and the stub have to run in the same time zone.
            bool dated = std::find(c.undated.begin(), c.undated.end(), name) == c.undated.end();
            EXPECT_EQ(st.st_mtime == fixture_mtime(), dated) << name;
        }
        for (const auto& name : c.absent) EXPECT_FALSE(exists(box.at(name))) << name;
        // Nothing beyond what the case names appears in out/.
        size_t entries = 0;
        // Counts the direct entries of out/. Since the files expected were each found above, an
        // equal count means that nothing else is there, such as a temporary file or a directory
        // made for a skipped entry. The cast to void only keeps the unused loop variable from
        // drawing a warning.
        for (const auto& e : std::filesystem::directory_iterator(box.out)) (void)e, ++entries;
        EXPECT_EQ(entries, c.files.size());
    }
}

// ---------------------------------------------------------------------------
// Existing files.

TEST(StubRun, OverwritePrompt) {
    // The first y or n in either case decides, and other bytes are passed over without an echo. In
    // "q\r\n5 y" the q, CR, LF, 5 and space are ignored and y answers; in "x\x1b[An" the bytes of
    // an arrow key's sequence are ignored and n answers. Empty input counts as N.
    struct Case {
        const char* keys;
        char answer;
    } cases[] = {{"y", 'Y'}, {"Y", 'Y'}, {"n", 'N'}, {"N", 'N'}, {"q\r\n5 y", 'Y'}, {"x\x1b[An", 'N'}, {"", 'N'}};
    const Bytes fresh = fixture::bytes("new contents");
    // The declined member is skipped by its packed size: b.txt must follow.
    Bytes archive = fixture::archive({fixture::stored("a.txt", fresh), fixture::stored("b.txt", fixture::bytes("b"))});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Sandbox box(archive);
        fixture::write_file(box.at("a.txt"), fixture::bytes("old"));
        RunResult r = box.run(c.keys);
        // The answer is echoed in upper case with a space after it, whatever was typed. For "y"
        // the line ends in "Y ." with the dot of the one chunk written; for "n" it ends in "N "
        // with the space still there and no dot.
        std::string line = std::string("a.txt Overwrite [Y/N] ") + c.answer + " " + (c.answer == 'Y' ? "." : "");
        EXPECT_EQ(r.out, screen({line, "b.txt .", ""}));
        // Declining a file is not an error: the run goes on to b.txt and still ends with 0.
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(text(box.at("a.txt")), c.answer == 'Y' ? "new contents" : "old");
        EXPECT_EQ(text(box.at("b.txt")), "b");
    }
}

TEST(StubRun, OverwriteOfWhatCannotBeReplaced) {
    Bytes archive = fixture::archive({fixture::stored("a.txt", fixture::bytes("x"))});
    {
        SCOPED_TRACE("a directory");
        Sandbox box(archive);
        ::mkdir(box.at("a.txt").c_str(), 0755);
        // The answer is Y so that the failure comes from the attempt to replace the directory.
        // With N the member would be skipped and the test would prove nothing.
        RunResult r = box.run("y");
        EXPECT_EQ(r.out, screen({"a.txt Overwrite [Y/N] Y Write Error"}));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(std::filesystem::is_directory(box.at("a.txt")));
    }
    {
        SCOPED_TRACE("a FIFO: refused, never waited on");
        Sandbox box(archive);
        ASSERT_EQ(::mkfifo(box.at("a.txt").c_str(), 0644), 0);
        RunOptions o;
        // Opening a FIFO for writing normally blocks until something opens it for reading, and
        // nothing does here. The limit turns such a wait into a failed test instead of a suite
        // that hangs.
        o.timeout_seconds = 10;
        RunResult r = box.run("y", o);
        EXPECT_EQ(r.out, screen({"a.txt Overwrite [Y/N] Y Write Error"}));
        EXPECT_EQ(r.exit_code, 1);
    }
}

// ---------------------------------------------------------------------------
// Names from the archive never reach outside the current directory.

TEST(StubRun, UnsafeNamesTouchNothingOutside) {
    fixture::TempDir top;
    const std::string outside = top / "outside";
    ::mkdir(outside.c_str(), 0755);
    struct Case {
        std::string name;
        std::string what;
    };
    // Built at run time because the absolute names contain the temporary directory's path. The
    // last cases use what the loop puts into out/ before each run: sub, link, ln and dangling.
    const std::vector<Case> cases = {
        {outside + "/victim", "absolute path of an existing file"},
        {outside + "/new", "absolute path of a new file"},
        {"/sub/x", "absolute name that would exist if read as relative"},
        {"../outside/victim", "\"..\" to an existing file"},
        {"../outside/new", "\"..\" to a new file"},
        {"sub/../../outside/new", "\"..\" after a real directory"},
        {"sub/../x", "\"..\" that stays inside is still refused"},
        {"link/victim", "through a symlinked directory"},
        {"link/new", "a new file through a symlinked directory"},
        {"ln", "symlink to an existing file as the name"},
        {"dangling", "dangling symlink as the name"},
        {"nosuch/f.txt", "a directory that does not exist"},
        // MS-DOS path forms and names of no file: the table of member
        // names (name_table_test.cpp).
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + ": " + c.name);
        Sandbox box(fixture::archive({fixture::stored(c.name, fixture::bytes("evil"))}));
        // The outside directory is shared by all the cases, so its state is set again before each:
        // victim holds "keep" and new does not exist. Otherwise one failure would make the later
        // cases fail too.
        fixture::write_file(outside + "/victim", fixture::bytes("keep"));
        std::filesystem::remove(outside + "/new");
        ::mkdir(box.at("sub").c_str(), 0755);
        // link leads to the outside directory, ln to the existing victim, and dangling to a path
        // where nothing exists yet. Writing through dangling would therefore create the outside
        // file "new", which is checked for below.
        ASSERT_EQ(::symlink(outside.c_str(), box.at("link").c_str()), 0);
        ASSERT_EQ(::symlink((outside + "/victim").c_str(), box.at("ln").c_str()), 0);
        ASSERT_EQ(::symlink((outside + "/new").c_str(), box.at("dangling").c_str()), 0);
        // No prompt is expected, but a "y" is ready all the same. If the stub did ask, it would be
        // told to overwrite, and the damage would show in the checks that follow instead of being
        // hidden by an N at end of input.
        RunResult r = box.run("y");
        // Handled as a name that cannot be created: no prompt.
        EXPECT_EQ(r.out, screen({c.name + " Write Error"}));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(text(outside + "/victim"), "keep");
        EXPECT_FALSE(exists(outside + "/new"));
        // is_symlink looks at the link itself, not at its target. This catches a link that was
        // replaced by a regular file, which would leave the victim's contents unchanged and pass
        // the check above.
        EXPECT_TRUE(std::filesystem::is_symlink(box.at("ln")));
        EXPECT_TRUE(std::filesystem::is_symlink(box.at("dangling")));
        // A file here would mean that "/sub/x" had lost its leading slash and been taken as a
        // relative name.
        EXPECT_TRUE(std::filesystem::is_empty(box.at("sub")));
        size_t entries = 0;  // sub, link, ln, dangling: nothing new
        for (const auto& e : std::filesystem::directory_iterator(box.out)) (void)e, ++entries;
        EXPECT_EQ(entries, 4u);
    }
}

TEST(StubRun, NameInAnExistingSubdirectory) {
    // A "." component is accepted, unlike "..". The console shows the name as stored,
    // "sub/./g.txt", while the file is found at sub/g.txt. The test has to make sub itself,
    // because a member in a directory that does not exist ends in Write Error.
    Sandbox box(fixture::archive({fixture::stored("sub/f.txt", fixture::bytes("inside")),
                                  fixture::stored("sub/./g.txt", fixture::bytes("g"))}));
    ::mkdir(box.at("sub").c_str(), 0755);
    RunResult r = box.run();
    EXPECT_EQ(r.out, screen({"sub/f.txt .", "sub/./g.txt .", ""}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(text(box.at("sub/f.txt")), "inside");
    EXPECT_EQ(text(box.at("sub/g.txt")), "g");
}

// ---------------------------------------------------------------------------
// Write failures.

// Under a file size limit the write falls short; the stub ignores SIGXFSZ
// itself (the child starts with the default action, which would kill it).
TEST(StubRun, FileSizeLimitGivesWriteError) {
    // One member under the limit, one over it and one after it. The 100,000 bytes go out in chunks
    // of 65,280, so the first chunk already passes the 50,000 allowed and the error comes with no
    // dot. c.txt is small enough to fit; it is missing because the run ends at the first write
    // error.
    Sandbox box(fixture::archive({fixture::stored("a.txt", fixture::bytes("small")),
                                  fixture::stored("big.bin", fixture::noise(100000)),
                                  fixture::stored("c.txt", fixture::bytes("c"))}));
    RunOptions o;
    o.file_size_limit = 50000;
    o.sigxfsz_default = true;
    RunResult r = box.run("", o);
    // Zero means that no signal ended the process, so the exit code below is one the stub chose
    // itself.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, screen({"a.txt .", "big.bin Write Error"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(text(box.at("a.txt")), "small");
    EXPECT_FALSE(exists(box.at("big.bin")));
    EXPECT_FALSE(exists(box.at("c.txt")));
}

TEST(StubRun, CompressedMemberOverTheLimit) {
    Sandbox box(fixture::archive({compressed(6, "m6.bin")}));
    RunOptions o;
    o.file_size_limit = 40000;  // the first 32 KB run fits, the second does not
    RunResult r = box.run("", o);
    // The dot belongs to the first 32,768 bytes, which were written in full; the second run would
    // bring the file to 65,536. What was already written must be gone afterwards, not left as a
    // shortened file.
    EXPECT_EQ(r.out, screen({"m6.bin .Write Error"}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(exists(box.at("m6.bin")));
}

// ---------------------------------------------------------------------------
// Modes and times.

TEST(StubRun, FileModeIsUmaskedRw) {
    Sandbox box(fixture::archive({fixture::stored("a.txt", fixture::bytes("x"))}));
    // The child inherits this mask, and 0666 less 027 gives 0640. The old mask is put back
    // straight after the run, before any assertion can leave the test early and pass the changed
    // mask on to later tests.
    mode_t old = ::umask(027);
    RunResult r = box.run();
    ::umask(old);
    EXPECT_EQ(r.exit_code, 0);
    struct stat st;
    ASSERT_EQ(::stat(box.at("a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The shared cases, then zones from zone files, by name and by path, and
// with TZ not set ("TZ" alone unsets it) the system's own
// (/etc/localtime), whose moment the C library gives here.
long long system_zone_time(int year, int month, int day, int hour) {
    const char* saved = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer be valid once the environment changes.
    // After this the pointer is only tested for null, to tell a TZ that was not set from one that
    // was set but empty; the two mean different zones and must be restored differently.
    std::string saved_tz = saved ? saved : "";
    ::unsetenv("TZ");
    ::tzset();
    // struct tm counts years from 1900 and months from 0, so July 2026 becomes 126 and 6. With
    // tm_isdst at -1 mktime works out for itself whether summer time applies; a 0 would move a
    // summer moment by an hour in zones that have it.
    struct tm local = {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_isdst = -1;
    long long t = static_cast<long long>(std::mktime(&local));
    if (saved) ::setenv("TZ", saved_tz.c_str(), 1);
    ::tzset();
    return t;
}

TEST(StubRun, HeaderTimeBecomesTheModificationTime) {
    using stubtimes::dos_date, stubtimes::dos_time, stubtimes::utc;
    auto cases = stubtimes::header_times();
    // Both dates are in July so that summer time has to be applied. Noon in Berlin is then UTC+2,
    // which is 10:00 UTC, and noon in New York is UTC-4, which is 16:00 UTC. Reading the zone file
    // but ignoring its summer rule would be an hour off.
    cases.push_back({"zone file", "TZ=Europe/Berlin", dos_date(2026, 7, 1), dos_time(12, 0, 0),
                     utc(2026, 7, 1, 10, 0, 0)});
    cases.push_back({"zone file by path", "TZ=:/usr/share/zoneinfo/America/New_York", dos_date(2026, 7, 1),
                     dos_time(12, 0, 0), utc(2026, 7, 1, 16, 0, 0)});
    cases.push_back({"the system's zone", "TZ", dos_date(2026, 7, 1), dos_time(12, 0, 0),
                     system_zone_time(2026, 7, 1, 12)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Member m = fixture::stored("a.txt", fixture::bytes("x"));
        // Date and time are set before archive() builds the bytes, so the header is encoded with
        // the case's stamp in it.
        m.header.date = c.date;
        m.header.time = c.time;
        Sandbox box(fixture::archive({m}));
        RunOptions o;
        o.env = {c.tz};
        RunResult r = box.run("", o);
        EXPECT_EQ(r.exit_code, 0);
        struct stat st;
        ASSERT_EQ(::stat(box.at("a.txt").c_str(), &st), 0);
        EXPECT_EQ(static_cast<long long>(st.st_mtime), c.expected);
        // The header has no fraction of a second to give, so a nonzero value would be left over
        // from the moment the file was written.
        EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    }
}

// A stamp that names no real moment leaves the file's own time (that of its
// writing) and extraction goes on with the next member, which is dated.
TEST(StubRun, ImpossibleHeaderTimeLeavesTheFileTime) {
    for (const auto& c : stubtimes::impossible_times()) {
        SCOPED_TRACE(c.what);
        Sandbox box(stubtimes::impossible_archive(c));
        RunOptions o;
        o.env = {c.tz};
        // Clock readings on both sides of the run. A file that kept its own time was last modified
        // between the two, which is how it can be told from one given some wrong date.
        time_t before = std::time(nullptr);
        RunResult r = box.run("", o);
        time_t after = std::time(nullptr);
        // The bad stamp is not reported: bad.txt gets its dot like any sound member, and the exit
        // code stays 0.
        EXPECT_EQ(r.out, screen({"bad.txt .", "good.txt .", ""}));
        EXPECT_EQ(r.exit_code, 0);
        stubtimes::expect_impossible_kept(box.at("bad.txt"), box.at("good.txt"), before, after);
    }
}

// ---------------------------------------------------------------------------
// Finding its own file.

TEST(StubSelf, RunByPathFromAnotherDirectory) {
    Bytes archive = fixture::archive({fixture::stored("a.txt", fixture::bytes("x"))});
    // The name field names no file here: the program's own path must be used.
    Sandbox box(archive, "NOSUCH.EXE");
    ::mkdir(box.at("deeper").c_str(), 0755);
    std::string link = box.dir / "link.sfx";
    ASSERT_EQ(::symlink(box.sfx.c_str(), link.c_str()), 0);
    // Two relative paths that make sense only from their own working directory, and an absolute
    // path that is a symbolic link to the program. In each case the files belong in the working
    // directory, not beside the program.
    struct Case {
        std::string path, cwd;
    } cases[] = {{"../test.sfx", box.out}, {"../../test.sfx", box.at("deeper")}, {link, box.out}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RunOptions o;
        o.cwd = c.cwd;
        RunResult r = fixture::run_program({c.path}, o);
        EXPECT_EQ(r.out, screen({"a.txt .", ""}));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(text(c.cwd + "/a.txt"), "x");
        // The first and the last case run in the same directory. A file left behind would bring up
        // the overwrite prompt and change the console.
        std::filesystem::remove(c.cwd + "/a.txt");
    }
}

// An execute-only file runs, but the program cannot open itself through
// /proc/self/exe: the name field in the current directory is tried next, and
// when that fails too the run ends with "Rename to " and the name. (Run as an
// unprivileged user, for whom the permission counts.)
TEST(StubSelf, NameFieldFallbackAndRenameTo) {
    const int kNobody = 65534;
    fixture::TempDir top;
    ::chmod(top.path().c_str(), 0755);
    const std::string sfx = top / "test.sfx";
    // The two archives differ in their member's name, so the file that appears tells which archive
    // was read.
    const Bytes own = fixture::archive({fixture::stored("own.txt", fixture::bytes("own"))});
    const Bytes other = fixture::archive({fixture::stored("other.txt", fixture::bytes("other"))});
    struct Case {
        const char* what;
        std::string field;
        bool copy_in_cwd;
        // The whole console text, banner included. "Rename to " follows the banner directly,
        // because the member loop and its CR LF are never reached, so screen() fits only the case
        // that does extract.
        std::string expected;
        int exit_code;
        const char* extracted;
    } cases[] = {
        {"no file of the field's name", "TEST.EXE", false, kBanner + "Rename to TEST.EXE", 1, nullptr},
        {"empty name field", "", false, kBanner + "Rename to ", 1, nullptr},
        {"the field's name opens another file, read as the archive", "TEST.EXE", true, screen({"other.txt .", ""}), 0,
         "other.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(sfx);  // execute-only: not rewritable in place
        write_sfx(sfx, own, c.field, 0111);
        // Made anew for each case so that no copy or extracted file carries over. The unprivileged
        // user has to create files here, and the chmod after mkdir is needed because the umask
        // takes bits away from the mode given to mkdir.
        const std::string cwd = top / "cwd";
        std::filesystem::remove_all(cwd);
        ::mkdir(cwd.c_str(), 0777);
        ::chmod(cwd.c_str(), 0777);
        // Mode 0644: this copy has to be readable by the unprivileged user but is never executed,
        // since it serves only as the archive to read.
        if (c.copy_in_cwd) write_sfx(cwd + "/" + c.field, other, c.field, 0644);
        RunOptions o;
        o.cwd = cwd;
        o.uid = kNobody;
        RunResult r = fixture::run_program({sfx}, o);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_FALSE(exists(cwd + "/own.txt"));
        if (c.extracted) { EXPECT_TRUE(exists(cwd + "/" + c.extracted)); }
    }
}

// ---------------------------------------------------------------------------
// Standard handles.

// With descriptor 1 closed at start, a created file must not become handle 1
// (which the core takes for standard output and would fill with the
// console). With descriptor 0 closed, a prompt reads end of input: N.
TEST(StubHandles, ClosedStandardDescriptors) {
    Bytes archive = fixture::archive({fixture::stored("a.txt", fixture::bytes("payload")),
                                      fixture::stored("b.txt", fixture::bytes("b"))});
    {
        SCOPED_TRACE("stdout closed");
        Sandbox box(archive);
        RunOptions o;
        // open returns the lowest free descriptor, so with 1 closed the next file opened would get
        // exactly that number. The console cannot be captured here; the files' exact contents show
        // that no console text went into them.
        o.closed_fds = {1};
        RunResult r = box.run("", o);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(text(box.at("a.txt")), "payload");
        EXPECT_EQ(text(box.at("b.txt")), "b");
    }
    {
        SCOPED_TRACE("stdin closed at a prompt");
        Sandbox box(archive);
        fixture::write_file(box.at("a.txt"), fixture::bytes("old"));
        RunOptions o;
        o.closed_fds = {0};
        // The "y" is offered but must not arrive: an answer of Y would mean that the stub had read
        // input through a descriptor closed at its start.
        RunResult r = box.run("y", o);
        EXPECT_EQ(r.out, screen({"a.txt Overwrite [Y/N] N ", "b.txt .", ""}));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(text(box.at("a.txt")), "old");
    }
    {
        SCOPED_TRACE("all three closed");
        Sandbox box(archive);
        RunOptions o;
        o.closed_fds = {0, 1, 2};
        RunResult r = box.run("", o);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(text(box.at("a.txt")), "payload");
    }
}

// Standard output is a pipe that nobody reads any more: the console is never
// checked, so the run must go on and finish its files, not die of SIGPIPE.
TEST(StubHandles, BrokenPipeOnStandardOutput) {
    // 200,000 bytes are three chunks of 65,280 and a rest of 4,160, so the stub prints several
    // dots into the broken pipe while a.txt is still being written, and b.txt comes after that.
    Sandbox box(fixture::archive({fixture::stored("a.txt", fixture::noise(200000)),
                                  fixture::stored("b.txt", fixture::bytes("b"))}));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child sets SIGPIPE back to its default because an ignored signal stays ignored across
    // exec, and the stub's own handling would then not be tested. _exit leaves without running the
    // test program's exit handlers or flushing its buffers a second time; 126 and 127 tell a
    // failed chdir from a failed exec.
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(fds[1], 1);
        if (::chdir(box.out.c_str()) != 0) _exit(126);
        ::execl(box.sfx.c_str(), box.sfx.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fixture::read_file(box.at("a.txt")), fixture::noise(200000));
    EXPECT_EQ(text(box.at("b.txt")), "b");
}

// ---------------------------------------------------------------------------
// The binary itself.

template <typename T>
T field(const Bytes& b, size_t at) {
    // Copies the bytes because the offset need not be aligned for T. The value is read in the
    // host's byte order, which fits this little-endian file on x86-64. Nothing checks the range:
    // the caller must make sure that at plus the size of T stays within b.
    T v{};
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Static: an ELF executable with no interpreter and no dynamic section. Its
// archive offset field holds its own size, and its name field follows the
// only "Rename to " in it.
TEST(StubBinary, StaticSmallAndSelfSized) {
    const Bytes& s = stub();
    std::cout << "sfxstub: " << s.size() << " bytes\n";
    RecordProperty("sfxstub_bytes", static_cast<int>(s.size()));
    // 64 bytes is the size of a 64-bit ELF header, so the fixed offsets read below, the highest
    // ending at 58, are in range once this holds.
    ASSERT_GE(s.size(), 64u);
    // The literal is in two pieces because a hex escape takes as many hex digits as follow, and
    // the E of "ELF" would be read as one.
    ASSERT_EQ(std::memcmp(s.data(), "\x7f" "ELF", 4), 0);
    EXPECT_EQ(s[4], 2);                          // 64-bit
    EXPECT_EQ(field<uint16_t>(s, 16), 2);        // ET_EXEC
    EXPECT_EQ(field<uint16_t>(s, 18), 62);       // x86-64
    auto phoff = field<uint64_t>(s, 32);
    auto phentsize = field<uint16_t>(s, 54), phnum = field<uint16_t>(s, 56);
    // The program header table must lie within the file before the loop reads from it. The product
    // is computed in 64 bits.
    ASSERT_LE(phoff + uint64_t{phentsize} * phnum, s.size());
    for (unsigned i = 0; i < phnum; ++i) {
        // The segment type is the first field of a program header, so the start of each entry is
        // enough.
        auto type = field<uint32_t>(s, phoff + i * phentsize);
        EXPECT_NE(type, 3u) << "PT_INTERP";
        EXPECT_NE(type, 2u) << "PT_DYNAMIC";
    }
    EXPECT_LT(s.size(), 32768u);

    const std::string tag = "KIVSFXOF";
    auto it = std::search(s.begin(), s.end(), tag.begin(), tag.end());
    ASSERT_NE(it, s.end());
    // The 32-bit value follows the eight tag bytes directly. It has to equal the file's size
    // because an archive is appended right after the stub's last byte, and that is where reading
    // it starts.
    EXPECT_EQ(field<uint32_t>(s, static_cast<size_t>(it - s.begin()) + tag.size()), s.size());

    const std::string marker = "Rename to ";
    auto first = std::search(s.begin(), s.end(), marker.begin(), marker.end());
    ASSERT_NE(first, s.end());
    // The search begins one byte past the first match, so any second marker would be found. With
    // two of them, looking for the marker could lead to the wrong place for the name.
    EXPECT_EQ(std::search(first + 1, s.end(), marker.begin(), marker.end()), s.end());
    // The marker is ten characters long, counting its closing space, so the field begins ten bytes
    // after the marker does.
    EXPECT_EQ(mksfx::find_name_field(s), first - s.begin() + 10);
}

}  // namespace
