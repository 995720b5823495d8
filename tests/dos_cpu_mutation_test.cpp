// Planted faults in the MS-DOS stub's assembly source: each mutation below
// (a search and a replacement on the text of one file of src/dos/) is
// applied to a copy of the sources in a temporary directory, the copy is
// assembled by nasm with the very arguments of src/dos/CMakeLists.txt, and
// the CPU harness's case table under MS-DOS 5.00 (dos_cpu_tests,
// KIV_DOS_STUB naming the mutated file) must fail; none of these faults
// depends on the version. The unchanged copy, assembled the same way, must
// pass first: otherwise the failures would prove nothing.
//
// A mutation whose search text is no longer in its file (exactly once)
// fails too, so that the table follows the sources as they change.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process.h"

namespace {

namespace fs = std::filesystem;

struct Mutation {
    const char* title;
    const char* file;
    const char* search;
    const char* replace;
};

const Mutation kMutations[] = {
    // The window's halves: a cycle a byte short of half the ring, so that
    // the flushes and the wrap fall one byte off.
    {"off by one at the window's wrap", "window_decoder.asm", "        mov     ax, CYCLE\n",
     "        mov     ax, CYCLE - 1\n"},
    // A match's distance one byte short: it reads one byte nearer, and the
    // match 65,536 back no longer reaches round the ring to its byte.
    {"match distance one short", "window_decoder.asm", "        sub     si, bx\n        dec     si\n",
     "        sub     si, bx\n"},
    // One CRC table entry wrong (the byte tables built, then one low byte
    // spoiled).
    {"a wrong CRC table entry", "data.asm", "        inc     bl\n        jnz     .entry\n        ret\n",
     "        inc     bl\n        jnz     .entry\n        xor     byte [crc_lo + 0x5A], 1\n        ret\n"},
    // A progress dot for the notice's writes to standard output too.
    {"a dot too many", "data.asm", "        test    dx, dx\n        jz      .done\n", ""},
    // A stored member whose data the archive cuts short is written as far
    // as it goes instead of failing.
    {"missed cut-short check, stored", "data.asm",
     "        pop     ds\n        cmp     ax, cx\n        jne     broken_exit\n", "        pop     ds\n"},
    // The same for a compressed member's input fill.
    {"missed cut-short check, compressed", "data.asm",
     "        call    read_archive\n        cmp     ax, cx\n        jne     broken_exit\n.filled:\n",
     "        call    read_archive\n.filled:\n"},
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The nasm arguments of src/dos/CMakeLists.txt (from "COMMAND ${KIV_NASM}"
// to DEPENDS), with its variables standing for the copy's directory and
// the output file.
std::vector<std::string> nasm_command(const std::string& sources, const std::string& output) {
    std::string text = read_text(std::string(KIV_DOS_SOURCES) + "/CMakeLists.txt");
    size_t at = text.find("COMMAND ${KIV_NASM}");
    size_t end = text.find("DEPENDS", at);
    EXPECT_TRUE(at != std::string::npos && end != std::string::npos) << "no nasm command in src/dos/CMakeLists.txt";
    if (at == std::string::npos || end == std::string::npos) return {};
    std::istringstream words(text.substr(at + 19, end - at - 19));
    std::vector<std::string> argv = {KIV_NASM_PROGRAM};
    for (std::string w; words >> w;) {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"${CMAKE_CURRENT_SOURCE_DIR}", sources},
                                       {"${CMAKE_CURRENT_BINARY_DIR}", sources}, {"${dos_exe}", output}}) {
            for (size_t p; (p = w.find(from)) != std::string::npos;) w.replace(p, from.size(), to);
        }
        EXPECT_EQ(w.find("${"), std::string::npos) << "a variable the driver does not know: " << w;
        argv.push_back(w);
    }
    return argv;
}

// Copies src/dos into dir/src, applies the mutation (if any), assembles
// it; the stub's path, or "" when something failed.
std::string assemble(const fixture::TempDir& dir, const Mutation* m) {
    std::string src = dir / "src";
    fs::create_directories(src);
    for (auto& e : fs::directory_iterator(KIV_DOS_SOURCES))
        if (e.is_regular_file()) fs::copy_file(e.path(), src + "/" + e.path().filename().string());
    if (m) {
        std::string path = src + "/" + m->file;
        std::string text = read_text(path);
        size_t at = text.find(m->search);
        if (at == std::string::npos || text.find(m->search, at + 1) != std::string::npos) {
            ADD_FAILURE() << "the search text is not in " << m->file << " exactly once";
            return "";
        }
        text.replace(at, std::strlen(m->search), m->replace);
        write_text(path, text);
    }
    std::string exe = dir / "X.EXE";
    std::vector<std::string> argv = nasm_command(src, exe);
    if (argv.empty()) return "";
    fixture::RunResult r = fixture::run_program(argv);
    if (r.exit_code != 0) {
        ADD_FAILURE() << "nasm failed: " << r.err << r.out;
        return "";
    }
    return exe;
}

fixture::RunResult case_table(const std::string& stub) {
    fixture::RunOptions o;
    o.env = {"KIV_DOS_STUB=" + stub};
    o.timeout_seconds = 120;
    return fixture::run_program({KIV_DOS_CPU_TESTS, "--gtest_filter=*Cpu.CaseTable/Dos500", "--gtest_brief=1"}, o);
}

TEST(PlantedFaults, UnchangedSourcesPass) {
    fixture::TempDir dir;
    std::string exe = assemble(dir, nullptr);
    ASSERT_FALSE(exe.empty());
    fixture::RunResult r = case_table(exe);
    EXPECT_EQ(r.exit_code, 0) << r.out.substr(0, 4000);
}

TEST(PlantedFaults, EachFailsTheCaseTable) {
    for (const Mutation& m : kMutations) {
        SCOPED_TRACE(m.title);
        fixture::TempDir dir;
        std::string exe = assemble(dir, &m);
        if (exe.empty()) continue;
        fixture::RunResult r = case_table(exe);
        EXPECT_EQ(r.exit_code, 1) << "the case table passed with the fault planted (or did not run): " << r.err;
    }
}

}  // namespace
