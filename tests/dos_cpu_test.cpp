// The MS-DOS stub on the in-process CPU (dos_cpu/dos_cpu.h): every case of
// the case table, the builder's files, a full disk, Ctrl-C and the
// self-location, each run through the stub (build/sfxstub.exe, 8086
// assembly; KIV_DOS_STUB names another file) and through the core's own
// clang build (build/sfxstub_ref.exe), under MS-DOS 5.00 and 2.11. Each run
// is held to the case's console bytes, exit code and files (file times
// too), the two records must be the same call for call, and the stub must
// execute nothing but 8086 instructions. The reference is 386 code and runs
// with the 8086 check off.
//
// CpuSpeed reports the instructions and an 8088 cycle estimate per output
// byte for real files, stored and with each method (see bench/dos_speed.sh
// for a bigger run).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <glob.h>

#include "archive.h"
#include "archive/executable.h"
#include "archive/member_header.h"
#include "compress/stream_compressor.h"
#include "dos_cases.h"
#include "dos_cpu.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using namespace doscases;
using doscpu::Disk;
using doscpu::Dos;
using doscpu::Options;
using doscpu::Record;
using fixture::bytes;

std::string stub_path() { return fixture::build_path_or_env("KIV_DOS_STUB", "sfxstub.exe"); }
std::string reference_path() { return fixture::build_path("sfxstub_ref.exe"); }

const uint16_t kBeforeDate = doscpu::dos_date(2001, 2, 3), kBeforeTime = doscpu::dos_time(4, 5, 6);

std::string stamp(uint16_t date, uint16_t time) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), date >> 5 & 15, date & 31,
                  time >> 11, time >> 5 & 63, (time & 31) * 2);
    return b;
}

// A disk with the files before (bearing kBefore*) and the self-extracting
// file.
Disk disk_with(const Files& before, const std::string& exe_path, const Bytes& exe) {
    Disk d;
    d.directory("W");
    for (auto& [name, data] : before) d.put(name, data);
    d.put(exe_path, exe, fixture::kDate, fixture::kTime);
    return d;
}

// What one run must show: console, exit code, the files besides the
// program, and their times (a member's for what a member wrote, the
// "before" time for a file left as it was).
struct Expect {
    std::string out;
    int exit_code;
    Files after;
    Files before;
    std::map<std::string, std::pair<uint16_t, uint16_t>> times;  // date, time where not as above
    bool then_dots = false;  // out is followed by one progress dot or more, and nothing else
};

void expect_record(const Record& r, const Expect& e, const std::string& program) {
    ASSERT_TRUE(r.failure.empty()) << doscpu::summary(r);
    EXPECT_TRUE(r.ended);
    if (e.then_dots) {
        EXPECT_EQ(r.console.substr(0, e.out.size()), e.out);
        EXPECT_GT(r.console.size(), e.out.size()) << "no dot before the break";
        EXPECT_EQ(r.console.find_first_not_of('.', e.out.size()), std::string::npos) << r.console;
    } else {
        EXPECT_EQ(r.console, e.out);
    }
    EXPECT_EQ(r.exit_code, e.exit_code);
    Files got = doscpu::file_bytes(r, program);
    EXPECT_TRUE(got == e.after) << "files: " << describe(got) << "\nwanted: " << describe(e.after);
    for (auto& [name, data] : e.after) {
        auto node = r.files.find(name);
        if (node == r.files.end()) continue;
        auto was = e.before.find(name);
        std::pair<uint16_t, uint16_t> want = {fixture::kDate, fixture::kTime};
        if (was != e.before.end() && was->second == data) want = {kBeforeDate, kBeforeTime};
        if (e.times.count(name)) want = e.times.at(name);
        EXPECT_EQ(stamp(node->second.date, node->second.time), stamp(want.first, want.second)) << name;
    }
}

// The self-extracting file of one stub: the stub with its name field set,
// then the archive.
using MakeDisk = std::function<Disk(const std::string& stub)>;

struct Pair {
    Record reference, stub;
};

// Both stubs on the same disk and options: each held to the expectation,
// the two records compared, the stub's instructions checked.
Pair run_pair(const MakeDisk& make, Options o, const Expect& e) {
    Pair p;
    o.check_8086 = false;
    p.reference = doscpu::run(make(reference_path()), o);
    {
        SCOPED_TRACE("the reference, " + reference_path());
        expect_record(p.reference, e, o.program);
    }
    o.check_8086 = true;
    p.stub = doscpu::run(make(stub_path()), o);
    SCOPED_TRACE("the stub, " + stub_path());
    expect_record(p.stub, e, o.program);
    // The program's own file differs (two stubs); the rest must not.
    Record a = p.reference, b = p.stub;
    a.files.erase(o.program), b.files.erase(o.program);
    std::string difference = doscpu::first_difference(a, b);
    EXPECT_EQ(difference, "") << "the stub and the reference differ";
    EXPECT_EQ(p.stub.non8086_count, 0u) << doscpu::summary(p.stub);
    return p;
}

class Cpu : public ::testing::TestWithParam<Dos> {
protected:
    void SetUp() override {
        for (const std::string& path : {reference_path(), stub_path()})
            if (!fs::exists(path)) GTEST_SKIP() << path << " is not built";
    }
    Options options() const {
        Options o;
        o.dos = GetParam();
        return o;
    }
};

std::string version_name(const ::testing::TestParamInfo<Dos>& info) {
    return info.param == Dos::V5 ? "Dos500" : "Dos211";
}

// Every case of the case table.
TEST_P(Cpu, CaseTable) {
    for (const Case& c : make_cases()) {
        SCOPED_TRACE(c.title);
        Options o = options();
        o.keys = c.keys;
        Pair p = run_pair(
            [&](const std::string& stub) { return disk_with(c.before, "W/X.EXE", make_sfx(stub, c.archive, "X.EXE")); },
            o, {c.out, c.exit_code, c.after, c.before, {}});
        // The temporary file: create-new (5Bh) where DOS has it, else an
        // existence test (4300h) and a plain create (3Ch).
        const char* absent = GetParam() == Dos::V5 ? "3C " : "5B";
        for (const std::string& call : p.stub.calls) EXPECT_NE(call.rfind(absent, 0), 0u) << call;
    }
}


// Files as mksfx --dos makes them, every method: the file as it was made
// (its own embedded stub) and its archive behind both stubs.
TEST_P(Cpu, BuilderFiles) {
    std::string mksfx = fixture::build_path("mksfx");
    if (!fs::exists(mksfx)) GTEST_SKIP() << mksfx << " is not built";
    fixture::TempDir dir;
    std::vector<std::string> argv = {mksfx, "--dos", "-q", "-m", "", "-o", dir / "X.EXE"};
    Files want;
    for (auto& [name, data] : builder_inputs()) {
        fixture::write_file(dir / name, data);
        argv.push_back(dir / name);
        want["W/" + name] = data;
    }
    for (const char* method : {"6", "5", "4", "0"}) {
        SCOPED_TRACE(std::string("mksfx -m ") + method);
        argv[4] = method;
        fixture::RunResult made = fixture::run_program(argv);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        Bytes file = fixture::read_file(dir / "X.EXE");
        Expect e{"", 0, want, {}, {}};
        e.out = console_for(file, "W/", &e.times);
        Bytes archive(file.begin() + mksfx::stub_size(file), file.end());
        run_pair([&](const std::string& stub) { return disk_with({}, "W/X.EXE", make_sfx(stub, archive, "X.EXE")); },
                 options(), e);
        Options o = options();
        Record as_made = doscpu::run(disk_with({}, "W/X.EXE", file), o);
        SCOPED_TRACE("the file as mksfx made it");
        expect_record(as_made, e, o.program);
        EXPECT_EQ(as_made.non8086_count, 0u) << doscpu::summary(as_made);
    }
}

// A write that falls short ends the run and leaves nothing of the member:
// a new file is not left behind, an existing one keeps its bytes and time.
TEST_P(Cpu, FullDiskLosesNothing) {
    Options o = options();
    o.disk_free = 2 * 65280 + 1000;  // two stored runs fit, the third falls short
    Bytes big = fixture::archive({fixture::stored("BIG.BIN", fixture::noise(200000, 9)),
                                  fixture::stored("NEXT.TXT", bytes("n"))});
    {
        SCOPED_TRACE("a new file");
        run_pair([&](const std::string& stub) { return disk_with({}, "W/X.EXE", make_sfx(stub, big, "X.EXE")); }, o,
                 {kBanner + "\r\nBIG.BIN ..Write Error", 1, {}, {}, {}});
    }
    {
        SCOPED_TRACE("over an existing file");
        o.keys = "y";
        Files before = {{"W/KEEP.TXT", kKeep}};
        Bytes over = fixture::archive({fixture::stored("KEEP.TXT", fixture::noise(200000, 9))});
        run_pair([&](const std::string& stub) { return disk_with(before, "W/X.EXE", make_sfx(stub, over, "X.EXE")); },
                 o, {kBanner + "\r\nKEEP.TXT Overwrite [Y/N] Y ..Write Error", 1, before, before, {}});
    }
}

// A read-only file under a member's name is not replaced: 3D01h fails on
// it, as on a directory, and the answer Y gives "Write Error".
TEST_P(Cpu, ReadOnlyFileKept) {
    Options o = options();
    o.keys = "y";
    Files before = {{"W/A.TXT", kKeep}};
    Pair p = run_pair(
        [&](const std::string& stub) {
            Disk d = disk_with(before, "W/X.EXE",
                               make_sfx(stub, fixture::archive({fixture::stored("A.TXT", bytes("new"))}), "X.EXE"));
            d.nodes["W/A.TXT"].attributes = doscpu::ARCHIVE | doscpu::READ_ONLY;
            return d;
        },
        o, {kBanner + "\r\nA.TXT Overwrite [Y/N] Y Write Error", 1, before, before, {}});
    EXPECT_EQ(p.stub.files["W/A.TXT"].attributes, doscpu::ARCHIVE | doscpu::READ_ONLY);
}

// Ctrl-C in the middle of a member of 8 MB (the check finds the key at the
// progress dot after the third write): exit code 1, the member's unfinished
// file gone, an existing file of its name as it was.
TEST_P(Cpu, CtrlCMidMemberLosesNothing) {
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "a new name");
        Options o = options();
        o.keys = "y";
        o.break_after_writes = 3;
        Files before;
        if (existing) before["W/BIG.BIN"] = kKeep;
        std::string line = kBanner + "\r\nBIG.BIN " + (existing ? "Overwrite [Y/N] Y " : "");
        Pair p = run_pair(
            [&](const std::string& stub) {
                return disk_with(before, "W/X.EXE", make_sfx(stub, fixture::archive({eight_mb()}), "X.EXE"));
            },
            o, {line, 1, before, before, {}, true});
        bool broke = false;
        for (const std::string& call : p.stub.calls) broke |= call.rfind("Ctrl-C", 0) == 0;
        EXPECT_TRUE(broke) << "no Ctrl-C issued";
    }
}

// Self-location: each case under the version it names (3 and later:
// MS-DOS 5.00; 2: MS-DOS 2.11, with no path left below the top of memory,
// as DOSBox leaves none), and MS-DOS 2's own place below the top of memory.
TEST_P(Cpu, SelfLocationByVersion) {
    std::vector<Location> locations = make_locations();
    if (GetParam() == Dos::V2) {
        // The path below the top of memory finds the file where neither
        // the environment nor the name field does.
        locations.push_back({"Version2PlaceBelowMemoryTop", "2 11", "W\\SUB", "..\\X.EXE", "X.EXE", false,
                             kBanner + "\r\nA.TXT .\r\n", 0, {{"W/SUB/A.TXT", bytes("real")}}});
    }
    for (const Location& l : locations) {
        Dos wanted = l.version[0] == '2' ? Dos::V2 : Dos::V5;
        if (wanted != GetParam()) continue;
        SCOPED_TRACE(l.title);
        Options o = options();
        o.cwd = l.cwd;
        std::replace(o.cwd.begin(), o.cwd.end(), '\\', '/');
        std::string command = l.command;
        std::replace(command.begin(), command.end(), '\\', '/');
        o.program = (fs::path(o.cwd) / command).lexically_normal().generic_string();
        o.version2_path = std::string(l.title) == "Version2PlaceBelowMemoryTop";
        Files after = l.after;
        MakeDisk make = [&](const std::string& stub) {
            Disk d = disk_with({}, o.program, make_sfx(stub, kReal, l.name_field));
            d.directory(o.cwd);
            if (l.decoy) d.put("W/SUB/X.EXE", make_sfx(stub, kDecoy, "X.EXE"), fixture::kDate, fixture::kTime);
            return d;
        };
        Expect e{l.out, l.exit_code, after, {}, {}};
        if (!l.decoy) {
            run_pair(make, o, e);
            continue;
        }
        // The decoy is each stub's own file: checked, then set aside.
        e.after.erase("W/SUB/X.EXE");
        Options ref = o;
        ref.check_8086 = false;
        std::vector<Record> records;
        for (const std::string& stub : {reference_path(), stub_path()}) {
            SCOPED_TRACE(stub);
            Record r = doscpu::run(make(stub), stub == stub_path() ? o : ref);
            Bytes decoy = r.files.count("W/SUB/X.EXE") ? r.files["W/SUB/X.EXE"].data : Bytes();
            EXPECT_TRUE(decoy == make_sfx(stub, kDecoy, "X.EXE")) << "the decoy changed";
            r.files.erase("W/SUB/X.EXE");
            r.files.erase(o.program);
            expect_record(r, e, o.program);
            records.push_back(r);
        }
        EXPECT_EQ(doscpu::first_difference(records[0], records[1]), "");
        EXPECT_EQ(records[1].non8086_count, 0u) << doscpu::summary(records[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, Cpu, ::testing::Values(Dos::V5, Dos::V2), version_name);

// ---------------------------------------------------------------------------
// The harness's own check, on programs of a few bytes: what it must flag,
// what it must let pass, and how it counts.

// An .exe of the code then "mov ax,4C00h; int 21h": the header's
// memory request, relocations at these offsets of the image (segment 0),
// CS:IP at the image's start, the stack at the top of 64 KB.
Bytes tiny_exe(Bytes code, uint16_t min = 0x1000, uint16_t max = 0x1000, const std::vector<uint16_t>& relocations = {}) {
    code.insert(code.end(), {0xB8, 0x00, 0x4C, 0xCD, 0x21});
    size_t header = (0x1C + 4 * relocations.size() + 15) / 16 * 16;
    size_t size = header + code.size();
    const uint16_t h[14] = {0x5A4D, static_cast<uint16_t>(size % 512), static_cast<uint16_t>((size + 511) / 512),
                            static_cast<uint16_t>(relocations.size()), static_cast<uint16_t>(header / 16), min, max,
                            0, 0xFFFE, 0, 0, 0, 0x1C, 0};
    Bytes exe;
    for (uint16_t w : h) exe.insert(exe.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    for (uint16_t r : relocations) exe.insert(exe.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), 0, 0});
    exe.resize(header, 0);
    exe.insert(exe.end(), code.begin(), code.end());
    return exe;
}

// The loader: the memory block the header's request gets (its size in
// paragraphs, prefix and image included, from the prefix's word at 2, is
// the exit code's byte), and a relocation.
TEST(CpuHarness, Loader) {
    // MOV AX,[2]; MOV BX,DS; SUB AX,BX; MOV AH,4Ch; INT 21h: 16 bytes with
    // the tail, one paragraph of image.
    const Bytes block = {0xA1, 0x02, 0x00, 0x8C, 0xDB, 0x29, 0xD8, 0xB4, 0x4C, 0xCD, 0x21};
    struct Request {
        const char* title;
        uint16_t min, max;
        int exit_code;  // -1: the load fails
    } requests[] = {
        {"the maximum", 0x0020, 0x1020, 0x31},
        {"the minimum when the maximum is FFFFh", 0x0040, 0xFFFF, 0x51},
        {"the minimum when the maximum is less", 0x0030, 0x0020, 0x41},
        {"capped at the conventional memory", 0x0020, 0xF000, (0xA000 - 0x0A00) & 0xFF},
        {"a minimum that does not fit", 0xF000, 0xF000, -1},
    };
    for (const Request& q : requests) {
        SCOPED_TRACE(q.title);
        Disk d;
        d.put("W/X.EXE", tiny_exe(block, q.min, q.max));
        Record r = doscpu::run(d, Options());
        if (q.exit_code < 0) {
            EXPECT_NE(r.failure.find("not enough memory"), std::string::npos) << r.failure;
            continue;
        }
        ASSERT_TRUE(r.failure.empty()) << doscpu::summary(r);
        EXPECT_EQ(r.exit_code, q.exit_code);
    }
    // MOV AX,0 (relocated: the load segment); MOV BX,CS; SUB AX,BX; exit.
    Disk d;
    d.put("W/X.EXE", tiny_exe({0xB8, 0x00, 0x00, 0x8C, 0xCB, 0x29, 0xD8, 0xB4, 0x4C, 0xCD, 0x21}, 0x1000, 0x1000, {1}));
    Record r = doscpu::run(d, Options());
    ASSERT_TRUE(r.failure.empty()) << doscpu::summary(r);
    EXPECT_EQ(r.exit_code, 0) << "the relocation";
}

TEST(CpuHarness, The8086Check) {
    struct Snippet {
        const char* title;
        Bytes code;
        uint64_t bad;           // executions flagged
        uint64_t instructions;  // 0: not checked
        size_t places = 0;      // addresses flagged, when not as many as executions
    };
    const Snippet snippets[] = {
        {"PUSH imm8", {0x6A, 0x05, 0x58}, 1, 0},
        {"IMUL imm8", {0x6B, 0xC0, 0x03}, 1, 0},
        {"shift by an immediate", {0xC1, 0xE0, 0x02}, 1, 0},
        {"ENTER, LEAVE", {0xC8, 0x00, 0x00, 0x00, 0xC9}, 2, 0},
        {"operand size", {0x66, 0x40}, 1, 0},
        {"address size", {0x67, 0x8B, 0x00}, 1, 0},
        {"PUSH FS, POP FS", {0x0F, 0xA0, 0x0F, 0xA1}, 2, 0},
        {"MOV AX,FS", {0x8C, 0xE0}, 1, 0},
        {"MOV GS,AX", {0x8E, 0xE8}, 1, 0},
        {"FS prefix", {0x64, 0x8B, 0x07}, 1, 0},
        {"PUSH SP", {0x54, 0x58}, 1, 0},
        {"PUSH SP through FF /6", {0xFF, 0xF4, 0x58}, 1, 0},
        {"PUSHA, POPA", {0x60, 0x61}, 2, 0},
        {"SHL AX,CL with CL 31", {0xB1, 0x1F, 0xD3, 0xE0}, 0, 4},
        {"SHL AX,CL with CL 32", {0xB1, 0x20, 0xD3, 0xE0}, 1, 4},
        {"ROR byte [BX],CL with CL 200", {0xB1, 0xC8, 0xD2, 0x0F}, 1, 0},
        // MOV CX,5; MOV DI,100h; PUSH SS; POP ES; REP STOSW: five
        // iterations and the final check of CX.
        {"REP STOSW", {0xB9, 0x05, 0x00, 0xBF, 0x00, 0x01, 0x16, 0x07, 0xF3, 0xAB}, 0, 12},
        // MOV CX,3; PUSH 1; POP AX; LOOP back: each execution counts.
        {"in a loop", {0xB9, 0x03, 0x00, 0x6A, 0x01, 0x58, 0xE2, 0xFB}, 3, 12, 1},
        {"8086 code", {0x31, 0xC0, 0x8E, 0xD8, 0xD1, 0xE0, 0xF6, 0xE3, 0x9C, 0x9D}, 0, 8},
    };
    for (const Snippet& s : snippets) {
        SCOPED_TRACE(s.title);
        Disk d;
        d.put("W/X.EXE", tiny_exe(s.code));
        Record r = doscpu::run(d, Options());
        ASSERT_TRUE(r.failure.empty()) << doscpu::summary(r);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.non8086_count, s.bad) << doscpu::summary(r);
        EXPECT_EQ(r.non8086.size(), s.places ? s.places : s.bad) << doscpu::summary(r);
        if (s.instructions) {
            EXPECT_EQ(r.instructions, s.instructions);
        }
        Options off;
        off.check_8086 = false;
        EXPECT_EQ(doscpu::run(d, off).non8086_count, 0u) << "with the check off";
    }
}

// Ctrl-C at a console call: through the program's handler, which here
// prints "H" and returns, so that the call is made after all; without a
// handler the program ends there, as DOS ends it.
TEST(CpuHarness, CtrlCAtAConsoleCall) {
    const Bytes print_a = {0xB2, 0x61, 0xB4, 0x02, 0xCD, 0x21, 0xB8, 0x07, 0x4C, 0xCD, 0x21};  // 'a', exit 7
    Bytes with_handler = {0x0E, 0x1F, 0xBA, 0x15, 0x00, 0xB8, 0x23, 0x25, 0xCD, 0x21};  // 2523h: DS:DX = handler
    with_handler.insert(with_handler.end(), print_a.begin(), print_a.end());
    with_handler.insert(with_handler.end(), {0x52, 0x50, 0xB2, 0x48, 0xB4, 0x02, 0xCD, 0x21, 0x58, 0x5A, 0xCF});
    struct Run {
        const char* title;
        Bytes code;
        long after;
        std::string console;
        int exit_code;
        bool by_break;
    } runs[] = {
        {"handler", with_handler, 0, "Ha", 7, false},
        {"no handler", print_a, 0, "", 0, true},
        {"no break", with_handler, -1, "a", 7, false},
        {"no file write to count", print_a, 1, "a", 7, false},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.title);
        Disk d;
        d.put("W/X.EXE", tiny_exe(run.code));
        Options o;
        o.break_after_writes = run.after;
        Record r = doscpu::run(d, o);
        ASSERT_TRUE(r.failure.empty()) << doscpu::summary(r);
        EXPECT_EQ(r.console, run.console);
        EXPECT_EQ(r.exit_code, run.exit_code);
        EXPECT_EQ(r.ended_by_break, run.by_break);
    }
}

// The harness keeps its CPU from run to run of one program: a run must not
// depend on the runs before it, other programs' included. Each case runs
// again after the others have, and must repeat itself instruction for
// instruction.
TEST(CpuHarness, RunsRepeat) {
    for (const std::string& path : {reference_path(), stub_path()})
        if (!fs::exists(path)) GTEST_SKIP() << path << " is not built";
    std::vector<Case> cases = make_cases();
    cases.resize(std::min<size_t>(cases.size(), 12));
    std::vector<Record> first;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            for (const std::string& stub : {stub_path(), reference_path()}) {
                Options o;
                o.keys = cases[i].keys;
                o.dos = round == 0 ? Dos::V5 : Dos::V2;
                Record r = doscpu::run(disk_with(cases[i].before, "W/X.EXE", make_sfx(stub, cases[i].archive, "X.EXE")), o);
                o.dos = Dos::V5;
                if (round == 0) {
                    first.push_back(r);
                    continue;
                }
                Record again = doscpu::run(
                    disk_with(cases[i].before, "W/X.EXE", make_sfx(stub, cases[i].archive, "X.EXE")), o);
                const Record& was = first[2 * i + (stub == stub_path() ? 0 : 1)];
                SCOPED_TRACE(cases[i].title + ", " + stub);
                EXPECT_EQ(doscpu::first_difference(was, again), "");
                EXPECT_EQ(was.instructions, again.instructions);
                EXPECT_EQ(was.cycles_8088, again.cycles_8088);
            }
        }
    }
}

// The same on programs made to show what could carry over: one that exits
// with the upper half of EAX as it found it and leaves it set, and one
// that patches its first instruction after using it and runs it again
// (exiting with the value of its first pass).
TEST(CpuHarness, NothingCarriesOver) {
    struct Program {
        const char* title;
        Bytes code;
        int exit_code;
    } programs[] = {
        // SHR EAX,16; MOV BL,AL; MOV EAX,00AB1234h; MOV AL,BL; then
        // MOV AH,4Ch; INT 21h
        {"a register's upper half",
         {0x66, 0xC1, 0xE8, 0x10, 0x88, 0xC3, 0x66, 0xB8, 0x34, 0x12, 0xAB, 0x00, 0x88, 0xD8, 0xB4, 0x4C, 0xCD, 0x21},
         0},
        // MOV AL,7; TEST BH,BH; JNZ +12; MOV BL,AL; MOV BH,1;
        // MOV BYTE [CS:1],9; JMP 0; then MOV AL,BL; MOV AH,4Ch; INT 21h
        {"code it patched",
         {0xB0, 0x07, 0x84, 0xFF, 0x75, 0x0C, 0x88, 0xC3, 0xB7, 0x01, 0x2E, 0xC6, 0x06, 0x01, 0x00, 0x09, 0xEB, 0xEE,
          0x88, 0xD8, 0xB4, 0x4C, 0xCD, 0x21},
         7},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.title);
        Disk d;
        d.put("W/X.EXE", tiny_exe(p.code));
        Options o;
        o.check_8086 = false;
        for (int run = 0; run < 2; ++run) {
            Record r = doscpu::run(d, o);
            ASSERT_TRUE(r.failure.empty()) << doscpu::summary(r);
            EXPECT_EQ(r.exit_code, p.exit_code) << "run " << run + 1;
        }
    }
}

// Names as DOS reads them, through 3Dh: the exit code is the error, or 80h
// and the handle.
TEST(CpuHarness, NamesAsDosReadsThem) {
    struct Open {
        std::string name;
        uint8_t access;
        int exit_code;  // -1: the run fails (a device name)
    } opens[] = {
        {"A.TXT", 0, 0x85}, {"a.txt", 0, 0x85}, {"SUB/B.TXT", 0, 0x85}, {"sub\\b.txt", 0, 0x85},
        {"\\W\\A.TXT", 0, 0x85}, {"/W/A.TXT", 0, 0x85}, {"C:A.TXT", 0, 0x85}, {"c:\\w\\a.txt", 0, 0x85},
        {"D:A.TXT", 0, 15}, {"SUB\\..\\A.TXT", 0, 0x85}, {"..\\W\\.\\A.TXT", 0, 0x85},
        {"..\\..\\A.TXT", 0, 3}, {"NONE.TXT", 0, 2}, {"NOPE\\A.TXT", 0, 3}, {"A.TXT\\X", 0, 3},
        {"SUB\\", 0, 3}, {"A.TXTX", 0, 0x85}, {"ABCDEFGHIJ.TXT", 0, 0x85}, {"A?.TXT", 0, 3},
        {"A.B.C", 0, 3}, {"DIR", 0, 5}, {"RO.TXT", 0, 0x85}, {"RO.TXT", 1, 5}, {"RO.TXT", 2, 5},
        {"A.TXT", 1, 0x85}, {"DIR", 1, 5}, {"A.TXT", 3, 12}, {"NUL", 0, -1}, {"SUB\\CON.TXT", 0, -1},
    };
    for (const Open& o : opens) {
        SCOPED_TRACE(o.name + " access " + std::to_string(o.access));
        // PUSH CS; POP DS; MOV DX,18; MOV AX,3D0xh; INT 21h; JC +2;
        // OR AL,80h; MOV AH,4Ch; INT 21h; then the name.
        Bytes code = {0x0E, 0x1F, 0xBA, 0x12, 0x00, 0xB8, o.access, 0x3D, 0xCD, 0x21,
                      0x72, 0x02, 0x0C, 0x80, 0xB4, 0x4C, 0xCD, 0x21};
        code.insert(code.end(), o.name.begin(), o.name.end());
        code.push_back(0);
        Disk d;
        d.put("W/X.EXE", tiny_exe(code));
        d.put("W/A.TXT", bytes("a"));
        d.put("W/ABCDEFGH.TXT", bytes("8"));
        d.put("W/SUB/B.TXT", bytes("b"));
        d.put("W/RO.TXT", bytes("r"), doscpu::dos_date(2001, 2, 3), doscpu::dos_time(4, 5, 6),
              doscpu::ARCHIVE | doscpu::READ_ONLY);
        d.directory("W/DIR");
        Record r = doscpu::run(d, Options());
        if (o.exit_code < 0) {
            EXPECT_NE(r.failure.find("device name"), std::string::npos) << r.failure;
            continue;
        }
        ASSERT_TRUE(r.failure.empty()) << doscpu::summary(r);
        EXPECT_EQ(r.exit_code, o.exit_code);
    }
}

// A run that does not end is stopped at the limit, and says so.
TEST(CpuHarness, InstructionLimit) {
    Disk d;
    d.put("W/X.EXE", tiny_exe({0xEB, 0xFE}));  // JMP $
    Options o;
    o.instruction_limit = 100000;
    Record r = doscpu::run(d, o);
    EXPECT_FALSE(r.ended);
    EXPECT_NE(r.failure.find("no end within 100000 instructions"), std::string::npos) << r.failure;
}

// ---------------------------------------------------------------------------
// The speed report.

Bytes read_glob(const std::string& pattern, size_t limit) {
    Bytes out;
    glob_t g;
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc && out.size() < limit; ++i) {
            if (!fs::is_regular_file(g.gl_pathv[i])) continue;
            Bytes b = fixture::read_file(g.gl_pathv[i]);
            out.insert(out.end(), b.begin(), b.end());
        }
        ::globfree(&g);
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

// Real files of this machine: licence texts, C headers, a program.
// KIV_DOS_SPEED_KB sets the total (default 3 MB: the test stays near 15 s;
// under the sanitizers, which slow the compressor and the harness several
// times over, 512 KB).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kSpeedBytes = 512 << 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kSpeedBytes = 512 << 10;
#else
constexpr size_t kSpeedBytes = 3072 << 10;
#endif
#else
constexpr size_t kSpeedBytes = 3072 << 10;
#endif

std::vector<std::pair<std::string, Bytes>> real_files() {
    size_t total = kSpeedBytes;
    if (const char* e = std::getenv("KIV_DOS_SPEED_KB")) total = std::strtoul(e, nullptr, 10) << 10;
    return {{"LICENSES.TXT", read_glob("/usr/share/common-licenses/*", total / 4)},
            {"HEADERS.H", read_glob("/usr/include/*.h", total * 3 / 8)},
            {"BASH", read_glob("/usr/bin/bash", total * 3 / 8)}};
}

TEST(CpuSpeed, InstructionsPerOutputByte) {
    for (const std::string& path : {reference_path(), stub_path()})
        if (!fs::exists(path)) GTEST_SKIP() << path << " is not built";
    auto files = real_files();
    uint64_t total = 0;
    for (auto& [name, data] : files) total += data.size();
    ASSERT_GT(total, 100000u) << "no real files found";
    std::printf("%llu bytes: licence texts %zu, C headers %zu, /usr/bin/bash %zu\n",
                static_cast<unsigned long long>(total), files[0].second.size(), files[1].second.size(),
                files[2].second.size());
    std::printf("%-8s %-10s %14s %10s %12s %12s %8s\n", "method", "stub", "instructions", "per byte", "8088 cycles",
                "per byte", "KB/s@4.77");
    for (int method : {0, 4, 5, 6}) {
        std::vector<fixture::Member> members;
        for (auto& [name, data] : files) {
            if (method == 0) {
                members.push_back(fixture::stored(name, data));
            } else {
                mksfx::CompressOptions co;
                co.method = method;
                members.push_back(fixture::packed(method, name, mksfx::compress(data.data(), data.size(), co), data));
            }
        }
        Bytes archive = fixture::archive(members);
        for (const std::string& stub : {reference_path(), stub_path()}) {
            bool reference = stub == reference_path();
            Options o;
            o.check_8086 = !reference;
            o.instruction_limit = 400 * total + 10000000;
            auto start = std::chrono::steady_clock::now();
            Record r = doscpu::run(disk_with({}, "W/X.EXE", make_sfx(stub, archive, "X.EXE")), o);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ASSERT_TRUE(r.failure.empty()) << doscpu::summary(r);
            EXPECT_EQ(r.exit_code, 0) << doscpu::summary(r);
            for (auto& [name, data] : files) EXPECT_TRUE(r.files["W/" + name].data == data) << name;
            if (!reference) {
                EXPECT_EQ(r.non8086_count, 0u) << doscpu::summary(r);
            }
            double per = static_cast<double>(r.instructions) / static_cast<double>(total);
            double cycles = static_cast<double>(r.cycles_8088) / static_cast<double>(total);
            std::printf("%-8d %-10s %14llu %10.1f %12llu %12.1f %8.1f   (%.1f s)\n", method,
                        reference ? "reference" : "stub", static_cast<unsigned long long>(r.instructions), per,
                        static_cast<unsigned long long>(r.cycles_8088), cycles, 4.77e6 / cycles / 1024, seconds);
            if (!reference && method == 6) {
                std::vector<std::pair<uint64_t, int>> top;
                for (int op = 0; op < 256; ++op)
                    if (r.opcodes[op]) top.push_back({r.opcodes[op], op});
                std::sort(top.rbegin(), top.rend());
                std::printf("         the stub's most executed opcodes, method 6:");
                for (size_t i = 0; i < top.size() && i < 10; ++i)
                    std::printf(" %02X %.1f%%", top[i].second, 100.0 * static_cast<double>(top[i].first) /
                                                                   static_cast<double>(r.instructions));
                std::printf("\n");
            }
        }
    }
}

}  // namespace
