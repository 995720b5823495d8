// An MS-DOS .exe run in the test process: Unicorn's x86 CPU in 16-bit real
// mode, the program loaded as MS-DOS loads it, and int 21h answered from an
// in-memory disk, a keyboard string and a console buffer. Everything the
// program can be seen to do is recorded: console bytes, exit code, every
// file and directory afterwards, the int 21h calls with their arguments and
// results, and what it executed (instruction count, opcode histogram, an
// 8088 cycle estimate, and any instruction an 8086 does not have).
//
// The loader:
//   - memory from 0 to 1 MB, filled with a non-zero pattern (Options::fill)
//     but for what DOS writes itself: the vectors, the environment block
//     and the program segment prefix;
//   - the environment block: two strings, the empty one, then under
//     MS-DOS 3 and later the word 1 and the program's full path
//     ("C:\W\X.EXE"); MS-DOS 2 puts nothing after the empty string;
//   - the prefix: int 20h at 0, the top of the program's memory at 02h, the
//     handle table (20 handles, 0 to 4 open on devices), the environment's
//     segment at 2Ch, an empty command tail;
//   - the load image as the header's page counts give it, its relocations
//     applied, SS:SP and CS:IP from the header, DS = ES = the prefix;
//   - the memory block: the prefix, the image, and the header's maximum
//     request (its minimum when the maximum is FFFFh), capped at the
//     conventional 640 KB; a run whose minimum does not fit fails;
//   - under MS-DOS 2, the program's path at byte 9 of the paragraph 0x38
//     paragraphs below the top of that block (Options::version2_path).
//
// The disk is drive C: (the only drive). Paths in Disk and in the record are
// relative to its root, upper case, with "/" between components ("W/A.TXT").
// Names the program passes are read as DOS reads them: an optional "C:", a
// leading "\" or "/" for the root (both are separators), else relative to
// the current directory; "." and ".." components; upper-cased; each
// component cut to 8.3 as DOS cuts it. A component with a byte DOS refuses
// in a name (control bytes, " * + , : ; < = > ? [ ] |, a second dot) is
// "path not found" (3). A device name (CON, PRN, AUX, NUL, COM1-4, LPT1-3,
// CLOCK$) reaching DOS fails the run: the stubs refuse them before they
// ask, and here nothing stands behind such a name.
//
// The calls served, with DOS's error codes (carry set, AX = code):
//   02h, 40h on handle 1: console output.
//   08h: the next byte of Options::keys. When the keys run out, each read
//     answers 1Ah, the end-of-file byte that a redirected input at its end
//     hands back; a program that ignores it would read on forever, so the
//     17th read past the end fails the run ("keys ran out").
//   25h: a vector set (recorded; 23h is the Ctrl-C handler).
//   30h: AL = major, AH = minor version; BX = FF00h, CX = 0.
//   3Ch create or truncate, 5Bh create new (50h when it exists), 3Dh open
//     (access 0, 1, 2; a read-only file opened for writing, or a directory,
//     is 5), 3Eh, 3Fh, 40h (CX = 0 cuts the file at the position), 41h
//     (5 for a read-only file or a directory), 42h (positions are 32-bit
//     and wrap), 4300h, 56h (5 when the new name exists), 5700h, 5701h.
//   4Ch: the end, AL the exit code. Open handles are closed as DOS closes
//     them at the exit.
//   Under MS-DOS 2.11 the functions it lacks (everything above 57h, 5Bh
//     among them) answer AL = 0, carry clear, nothing else changed, as
//     MS-DOS 2 answers every function it does not know.
//   Anything else, an interrupt other than 21h, a buffer that runs past
//     the end of its segment, deleting or renaming an open file: the run
//     fails with the reason in Record::failure.
// File times: a file created or written gets the harness clock
// (Options::date, time) when it is closed, unless 5701h set its time after
// its last write; that time then holds at the close.
// The disk's free space (Options::disk_free) is what files may grow by; a
// write that does not fit writes what fits and returns that count with the
// carry clear, as DOS does on a full disk.
//
// Ctrl-C (Options::break_after_writes = N): at the first console call (02h
// or 08h) after the N-th successful write to a file, DOS's check finds the
// key and issues int 23h with the registers of the call, its return address
// the int 21h instruction itself, so that a handler that returns has the
// call done after all. Without a handler set by 2523h the program ends as
// DOS ends it: exit code 0, Record::ended_by_break.
//
// Instructions are counted by a code hook, which Unicorn calls before each
// instruction. A REP-prefixed string instruction calls it once per
// iteration and once more when the count runs out (CX found 0, also when it
// is 0 at the start); a REPE/REPNE that stops on the flag has no extra
// call. The count is those calls: per iteration, plus the final check.
// (REP STOS and REP MOVS with the direction flag clear are carried out at
// once on their first call, for speed, and counted as these calls would
// count them.)
//
// The 8086 check (Options::check_8086): every instruction executed must be
// one the 8086 has and runs as a 386 does, for Unicorn runs 386 code. Not
// allowed: 0Fh (two-byte opcodes; POP CS on the 8086), 60h-6Fh (186 and 386
// instructions and prefixes: PUSHA, BOUND, ARPL, FS:, GS:, operand and
// address size, PUSH/IMUL with an immediate, INS/OUTS), C0h/C1h (shifts by
// an immediate), C8h/C9h (ENTER/LEAVE), D6h, F1h, the ESC opcodes D8h-DFh
// (no coprocessor), PUSH SP (54h, and FF /6 on SP: the 8086 pushes the
// decremented value), MOV to or from a segment register numbered 4 to 7,
// the forms an 8086 decodes as aliases and a 386 refuses (8Fh, C6h, C7h
// with reg not 0, FEh with reg above 1, FFh /7), and a shift or rotate by
// CL with CL 32 or more at that moment (the 386 takes the count modulo 32).
// Each such instruction is recorded with its address and bytes.
#ifndef KIV_TEST_DOS_CPU_H
#define KIV_TEST_DOS_CPU_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace doscpu {

using Bytes = std::vector<uint8_t>;

// MS-DOS date and time words.
constexpr uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

enum Attribute : uint8_t { READ_ONLY = 0x01, HIDDEN = 0x02, SYSTEM = 0x04, DIRECTORY = 0x10, ARCHIVE = 0x20 };

struct Node {
    Bytes data;
    uint16_t date = dos_date(2001, 2, 3), time = dos_time(4, 5, 6);
    uint8_t attributes = ARCHIVE;  // DIRECTORY for a directory
    bool directory() const { return attributes & DIRECTORY; }
    bool operator==(const Node& o) const {
        return data == o.data && date == o.date && time == o.time && attributes == o.attributes;
    }
};

// Every file and directory by path ("W", "W/A.TXT"); the root is implied.
class Disk {
public:
    // A file, its directories made as needed (with the same time).
    Node& put(const std::string& path, const Bytes& data, uint16_t date = dos_date(2001, 2, 3),
              uint16_t time = dos_time(4, 5, 6), uint8_t attributes = ARCHIVE);
    void directory(const std::string& path);
    std::map<std::string, Node> nodes;
};

enum class Dos { V5, V2 };  // MS-DOS 5.00 or MS-DOS 2.11

struct Options {
    Dos dos = Dos::V5;
    std::string program = "W/X.EXE";  // the program's file on the disk
    std::string cwd = "W";            // the current directory ("" is the root)
    std::string keys;
    bool fill = true;                 // DOS's memory filled with a pattern, not zeros
    bool version2_path = true;        // MS-DOS 2 only: the path below the top of memory
    uint64_t disk_free = 64u << 20;   // bytes the files may grow by
    long break_after_writes = -1;     // Ctrl-C after this many file writes; -1: never
    uint64_t instruction_limit = 300000000;  // some 5 s; far more than any case takes
    bool check_8086 = true;
    bool profile = true;              // opcode histogram and the 8088 estimate
    // When set, each edge between two instructions executed bumps a byte
    // here (a hash of the two addresses, modulo coverage_size, a power of
    // two): the fuzzer's view of the program's paths.
    uint8_t* coverage = nullptr;
    size_t coverage_size = 0;
    uint16_t date = dos_date(1999, 9, 9), time = dos_time(9, 9, 18);  // the clock
};

struct Record {
    bool ended = false;           // by 4Ch, or by Ctrl-C without a handler
    bool ended_by_break = false;
    int exit_code = -1;
    std::string console;
    std::map<std::string, Node> files;  // the disk afterwards
    std::vector<std::string> calls;     // one line per int 21h call
    std::string failure;                // why the run failed, empty when it did not
    uint64_t instructions = 0;
    std::array<uint64_t, 256> opcodes{};  // by opcode byte, after prefixes
    uint64_t cycles_8088 = 0;             // estimate (see dos_cpu.cpp, cycles_8088)
    uint64_t non8086_count = 0;
    std::vector<std::string> non8086;     // "CS:IP bytes", the first 16 distinct addresses
};

// Runs the program that the disk holds at options.program.
Record run(const Disk& disk, const Options& options);

// The first observable difference between two runs (ended, exit code,
// console, calls, files with bytes, times and attributes, failure), or "".
// Instruction counts and the 8086 record are not compared.
std::string first_difference(const Record& a, const Record& b);

// The regular files, by path, as the case tables hold them.
std::map<std::string, Bytes> file_bytes(const Record& r, const std::string& skip = "");

// A short account for a failed expectation: failure, exit code, console,
// the last calls.
std::string summary(const Record& r);

}  // namespace doscpu

#endif
