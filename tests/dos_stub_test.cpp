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
#include "dos_cases.h"
#include "dos_harness.h"
#include "executable.h"
#include "member_format.h"
#include "process.h"
#include "streams.h"

namespace {

namespace fs = std::filesystem;
using namespace doscases;
using fixture::bytes;
using fixture::Member;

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
