// The MS-DOS stub end to end: real self-extracting files made from
// build/sfxstub.exe (or the stub that KIV_DOS_STUB names, such as
// build/sfxstub_ref.exe), run under DOSBox, judged by their console bytes,
// exit codes and the files they leave. The cases that do not depend on DOS
// are run through the Linux stub (build/sfxstub) as well, against the very
// same expectation: the stubs do what one core does, and they must show it.
//
// Every case has a directory C:\Cnn with a working directory W in it where
// the self-extracting file X.EXE lies, so that a name that escapes W shows
// up in C:\Cnn, and one that reaches for the root shows up there.
//
// Every run goes through two emulators, with the same expectations: DOSBox
// 0.74 on a mounted host directory, and DOSBox-X on a FAT disk image (see
// dos_harness.h), there as an 8086, a 286 and a 386, and as an 8086 under
// DOS2.COM, which presents MS-DOS 2.11. DOSBox 0.74 answers int 21h 5701h
// (set a file's date and time) with success and changes nothing, on
// mounted directories and on disk images alike; so file times are judged
// under DOSBox-X only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive.h"
#include "archive/executable.h"
#include "archive/member_header.h"
#include "dos_cases.h"
#include "dos_harness.h"
#include "process.h"
#include "streams.h"

namespace {

namespace fs = std::filesystem;
using namespace doscases;
using fixture::bytes;
using fixture::Member;


// The stub under test: build/sfxstub.exe, or the file KIV_DOS_STUB names
// (build/sfxstub_ref.exe, the reference, runs on a 386 only).
std::string stub_path() { return fixture::build_path_or_env("KIV_DOS_STUB", "sfxstub.exe"); }

// The emulators. DOSBox 0.74 mounts a host directory and leaves file times
// alone (int 21h 5701h succeeds and changes nothing); DOSBox-X runs the
// same batch on a FAT disk image and keeps the times the stub sets.
// kCpuLevel is what the CPU probe (kCpuProbe) must find: 0 for an 8086, 1
// for a 186 or 286, 2 for a 386 or later.
struct Dosbox {
    static constexpr bool kSetsTimes = false;
    static constexpr bool kDos2 = false;
    static constexpr int kCpuLevel = 2;  // cputype=386, see Session::run()
    static std::string name() { return "Dosbox"; }
    static bool run(dos::Session& session) { return session.run(KIV_DOSBOX, 120); }
};

// DOSBox-X at one CPU type, as its [cpu] cputype (core=normal,
// cycles=max), with DOS2.COM resident first or not. Tried with small
// programs from nasm, this build's CPU types are true to their processors:
// - cputype=8086 runs 8086 code (string moves, mul and div, les, shifts by
//   CL) and nothing later. A later instruction mostly raises no invalid
//   opcode (int 6) but does what its first byte does on an 8086: C1h (shl
//   ax,3, a 186 instruction) is taken as a RET, 68h (push imm16) as a JS,
//   and the 66h of a 386 instruction (mov eax) as a JBE that sends the
//   program astray until it hangs; 60h (pusha) does raise int 6. push sp
//   pushes the decremented SP, FLAGS bits 12 to 15 read back set, and a
//   shift by CL = 33 is not masked to 1: an 8086 in each;
// - cputype=286 runs the 186 and 286 instructions, and a 66h prefix (mov
//   eax) raises int 6, as on a 286; cputype=386 runs them all.
// So a stub that slips in one later instruction fails its runs at the
// lower types, mostly by hanging. cycles=max runs a loop of 20 million
// turns in about 0.8 s at every type; cycles=auto (3,000 a millisecond in
// real mode) takes 13 s, a fixed 100,000 a millisecond 1.3 s: the type
// decides what runs, not how fast, and max keeps a start under 5 s.
template <int Cpu, bool Dos2 = false>
struct DosboxX {
    static constexpr bool kSetsTimes = true;
    static constexpr bool kDos2 = Dos2;
    static constexpr int kCpuLevel = Cpu == 8086 ? 0 : Cpu == 286 ? 1 : 2;
    static std::string name() { return Dos2 ? "DosboxXDos2" : "DosboxX" + std::to_string(Cpu); }
    static bool run(dos::Session& session) {
        dos::Session::XMachine machine{std::to_string(Cpu), {}};
        if (Dos2) machine.resident.push_back(KIV_DOS2_COM);
        return session.run_x({KIV_NODE, KIV_DOS_X_SCRIPT, KIV_MKFS_FAT, KIV_MCOPY}, machine, 60);
    }
};
struct EmulatorName {
    template <class E>
    static std::string GetName(int) {
        return E::name();
    }
};

// The CPU probe, assembled by nasm when the suite starts: its exit code
// is 0 when a 186 instruction fails, 1 when that runs and a 386 one fails,
// 2 when both run. It checks that each emulator runs the processor it is
// said to, so that a run at 8086 means what it says.
const char kCpuProbe[] = R"(
        cpu     8086
        org     100h
        mov     ax, 3506h
        int     21h
        mov     [old_6], bx
        mov     [old_6 + 2], es
        mov     dx, refused
        mov     ax, 2506h       ; int 6, invalid opcode: to refused
        int     21h
        mov     ax, refused
        push    ax              ; an 8086 takes C1h for a RET: to refused
        mov     ax, 1
        cpu     186
        shl     ax, 3
        cpu     8086
        cmp     ax, 8
        jne     refused
        inc     byte [level]
        cpu     386
        mov     eax, 10000h
        cpu     8086
        test    ax, ax
        jnz     refused
        inc     byte [level]
refused:
        sti
        push    cs
        pop     ds
        lds     dx, [old_6]
        mov     ax, 2506h
        int     21h
        mov     al, [cs:level]
        mov     ah, 4Ch
        int     21h
old_6:  dw      0, 0
level:  db      0
)";

// The MS-DOS 2 probe, run under DOS2.COM: prints AX, BX and CX as int 21h
// 30h leaves them, then AX and the carry flag ("C" or "-") after 5Bh
// (create a new file NEW.TXT) and 6Ch (create or open EXT.TXT), the carry
// set before each call. MS-DOS 2 knows neither: they must create nothing.
const char kDos2Probe[] = R"(
        cpu     8086
        org     100h
        mov     ax, 3000h
        int     21h
        call    hex
        mov     ax, bx
        call    hex
        mov     ax, cx
        call    hex
        call    line
        mov     ah, 5Bh
        xor     cx, cx
        mov     dx, new_name
        stc
        int     21h
        call    result
        mov     ax, 6C00h
        mov     bx, 2
        xor     cx, cx
        mov     dx, 11h
        mov     si, ext_name
        stc
        int     21h
        call    result
        mov     ax, 4C00h
        int     21h
result:
        pushf
        call    hex
        popf
        mov     dl, '-'
        jnc     .put
        mov     dl, 'C'
.put:   mov     ah, 2
        int     21h
line:   mov     dl, 13
        mov     ah, 2
        int     21h
        mov     dl, 10
        int     21h
        ret
hex:    push    bx
        push    cx
        mov     bx, ax
        mov     cx, 4
.digit: push    cx
        mov     cl, 4
        rol     bx, cl
        pop     cx
        mov     dl, bl
        and     dl, 0Fh
        add     dl, '0'
        cmp     dl, '9'
        jbe     .put
        add     dl, 'A' - '0' - 10
.put:   mov     ah, 2
        int     21h
        loop    .digit
        mov     dl, ' '
        int     21h
        pop     cx
        pop     bx
        ret
new_name: db    "NEW.TXT", 0
ext_name: db    "EXT.TXT", 0
)";

Bytes assemble(const std::string& source, std::string* error) {
    fixture::TempDir dir;
    fixture::write_file(dir / "probe.asm", Bytes(source.begin(), source.end()));
    fixture::RunResult r = fixture::run_program({KIV_NASM, "-f", "bin", "-o", dir / "probe.com", dir / "probe.asm"});
    *error = r.out + r.err;
    return r.exit_code == 0 ? fixture::read_file(dir / "probe.com") : Bytes();
}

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

std::vector<Case> emulated_cases() {
    std::vector<Case> cases = make_cases();
    cases.erase(std::remove_if(cases.begin(), cases.end(), [](const Case& c) { return !c.emulated; }), cases.end());
    return cases;
}

// The CPU probe, the cases, the self-locations, the disk-full, Ctrl-C and
// version 2 runs and the builder's files, all in one session: one emulator
// start.
//
// Under DOS2.COM every program is told version 2.11 whatever the batch's
// "ver set" says, so there the version-2 runs go without it (DOSBox-X then
// stays at its own version 5, which puts the program's path in the
// environment: Version2IgnoresEnvironment fails unless DOS2.COM is in
// effect), and the runs that are meant for version 3, and the full-disk
// runs, which start the stub from another drive, are left out.
struct Suite {
    std::vector<Case> cases = emulated_cases();
    std::vector<Location> locations = make_locations();
    std::vector<int> case_run, location_run;  // each one's run number
    dos::Session session;
    bool ran = false;
    int cpu = -1, dos2 = -1, full = -1, prep = 0, brk = -1;
    std::string probe_error;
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
        std::string stub = stub_path();
        Bytes probe = assemble(kCpuProbe, &probe_error);
        if (!probe.empty()) {
            cpu = session.add({"W", "CPU.COM", "", ""});
            fixture::write_file(session.case_dir(cpu) + "/W/CPU.COM", probe);
        }
        probe = Emulator::kDos2 ? assemble(kDos2Probe, &probe_error) : Bytes();
        if (!probe.empty()) {
            dos2 = session.add({"W", "DOSV.COM", "", ""});  // VER is a command of DOSBox-X's own
            fixture::write_file(session.case_dir(dos2) + "/W/DOSV.COM", probe);
        }
        for (Case& c : cases) {
            int n = session.add({"W", "X.EXE", "", c.keys});
            case_run.push_back(n);
            put_before(session.case_dir(n), c.before);
            fixture::write_file(session.case_dir(n) + "/W/X.EXE", make_sfx(stub, c.archive, "X.EXE"));
        }
        if (Emulator::kDos2) {
            locations.erase(std::remove_if(locations.begin(), locations.end(),
                                           [](const Location& l) { return l.version != "2 0"; }),
                            locations.end());
            for (Location& l : locations) l.version.clear();
        }
        for (Location& l : locations) {
            int n = session.add({l.cwd, l.command, l.version, ""});
            location_run.push_back(n);
            std::string dir = session.case_dir(n);
            fixture::write_file(dir + "/W/X.EXE", make_sfx(stub, kReal, l.name_field));
            if (l.decoy) fixture::write_file(dir + "/W/SUB/X.EXE", make_sfx(stub, kDecoy, "X.EXE"));
            if (l.decoy) l.after["W/SUB/X.EXE"] = make_sfx(stub, kDecoy, "X.EXE");
        }
        // A disk that fills up: two chunks of 65,280 bytes fit on the
        // floppy, the third falls short. The stub runs from C: with the
        // floppy as its working directory, so that the floppy holds nothing
        // but what the stub writes; MS-DOS 2 finds a program's file only in
        // the working directory, so under DOS2.COM these runs are left out.
        if (!Emulator::kDos2) {
            full = session.count();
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
        }

        // Ctrl-C in the middle of a member of 8 MB, through BREAK.COM (see
        // dos_break.asm), here named CTRLC.COM, as DOSBox-X takes BREAK for a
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
        int v2 = session.add({"W\\SUB", "..\\X.EXE", Emulator::kDos2 ? "" : "2 0", ""});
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
            const size_t method_at = 4, out_at = 6;
            // The builder's own MS-DOS stub, or the one under test.
            if (std::getenv("KIV_DOS_STUB")) argv.insert(argv.end(), {"--stub", stub});
            for (auto& [name, data] : builder_inputs()) {
                fixture::write_file(inputs / name, data);
                argv.push_back(inputs / name);
            }
            for (const char* method : {"6", "5", "4"}) {
                int n = session.add({"W", "X.EXE", "", ""});
                argv[method_at] = method;
                argv[out_at] = session.case_dir(n) + "/W/X.EXE";
                fixture::RunResult made = fixture::run_program(argv);
                Builder b{method, n, "", made.err, {}};
                if (made.exit_code == 0) b.out = console_for(fixture::read_file(argv[out_at]), "", &b.times);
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

using Emulators = ::testing::Types<Dosbox, DosboxX<8086>, DosboxX<286>, DosboxX<386>, DosboxX<8086, true>>;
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

// The emulator runs the processor it is meant to (see kCpuProbe).
TYPED_TEST(DosSuite, CpuTypeAsConfigured) {
    Suite& s = *TestFixture::suite_;
    ASSERT_GE(s.cpu, 0) << "nasm failed on the CPU probe: " << s.probe_error;
    dos::Outcome o = s.session.outcome(s.cpu);
    ASSERT_TRUE(o.finished) << "the run did not come back";
    EXPECT_EQ(o.exit_code, TypeParam::kCpuLevel) << "0: an 8086, 1: a 186 or 286, 2: a 386 or later";
}

// DOS2.COM answers as MS-DOS 2.11, and the calls MS-DOS 2 lacks do nothing
// (see kDos2Probe).
TYPED_TEST(DosSuite, Dos2PresentsMsDos2) {
    if (!TypeParam::kDos2) GTEST_SKIP() << "DOS2.COM is not loaded";
    Suite& s = *TestFixture::suite_;
    ASSERT_GE(s.dos2, 0) << "nasm failed on the MS-DOS 2 probe: " << s.probe_error;
    expect_run("MS-DOS 2 probe", s.session.outcome(s.dos2), "0B02 0000 0000 \r\n5B00 -\r\n6C00 -\r\n", 0,
               list_files(s.session.case_dir(s.dos2), "W/DOSV.COM"), {});
}

TYPED_TEST(DosSuite, ArchivesUnderDos) {
    Suite& s = *TestFixture::suite_;
    for (size_t i = 0; i < s.cases.size(); ++i) {
        const Case& c = s.cases[i];
        int n = s.case_run[i];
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
            EXPECT_EQ(file_stamp(s.session.case_dir(s.case_run[i]) + "/" + name), want) << name;
        }
    }
    for (size_t i = 0; i < s.locations.size(); ++i) {
        SCOPED_TRACE(s.locations[i].title);
        for (auto& [name, data] : s.locations[i].after)
            if (fs::path(name).filename() == "A.TXT") {
                EXPECT_EQ(file_stamp(s.session.case_dir(s.location_run[i]) + "/" + name),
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
        int n = s.location_run[i];
        expect_run(l.title, s.session.outcome(n), l.out, l.exit_code, list_files(s.session.case_dir(n), "W/X.EXE"),
                   l.after);
    }
}

// A write that falls short ends the run and leaves nothing of the member:
// on the empty floppy, nothing at all; over a file, the file as it was,
// with its time.
TYPED_TEST(DosSuite, FullDiskLosesNothing) {
    Suite& s = *TestFixture::suite_;
    if (s.full < 0) GTEST_SKIP() << "run from another drive, which MS-DOS 2 cannot (see Suite::start)";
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

}  // namespace
