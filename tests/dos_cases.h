// The MS-DOS stub's case table: hand-made archives with the files before
// and after, the keys, the console bytes and the exit code each must give,
// and the self-location runs. Shared by every way the stub is run: the two
// emulators, the Linux stub against the same expectations, and the CPU
// harness that runs the stub and its reference in the test process.
#ifndef KIV_TEST_DOS_CASES_H
#define KIV_TEST_DOS_CASES_H

#include <map>
#include <string>
#include <vector>

#include "archive.h"
#include "streams.h"

namespace doscases {

using fixture::Bytes;
using fixture::Member;
using Files = std::map<std::string, Bytes>;

extern const std::string kBanner;
extern const Bytes kLong, kKeep, kReal, kDecoy;

// A compressed member and the bytes it extracts to, as its stream tells.
struct Packed {
    Member member;
    Bytes content;
};

// One run of the stub over one archive. Paths are relative to the case
// directory, with "/" between parts; the working directory is W.
struct Case {
    std::string title;
    Bytes archive;
    Files before;       // files put there before the run
    std::string keys;
    std::string out;    // console bytes, banner included
    int exit_code;
    Files after;        // every file there after the run, X.EXE aside
    // Whether the Linux stub is held to the same expectation: ALIKE for all
    // that does not depend on DOS, DOS_ONLY for what does (the table of
    // member names, name_table.h, holds the Linux stub to its own column).
    enum { ALIKE, DOS_ONLY } linux = ALIKE;
    // False for what only the in-process CPU runs faithfully.
    bool emulated = true;
    // One of the runs of the table of member names (name_table.h), which
    // the other hosts take from their own columns.
    bool names = false;
};

// Self-location: which of the three places finds the file, by DOS version.
struct Location {
    const char* title;
    std::string version, cwd, command, name_field;
    bool decoy;  // a different self-extracting file under the name-field name in cwd
    std::string out;
    int exit_code;
    Files after;
};

Packed finish(int method, const std::string& name, fixture::Stream& s);
// One block: the text as literals, then one match.
Packed one_block(int method, const std::string& name, const Bytes& text, unsigned length, unsigned distance);
// A member of 8 MB and one byte, slow to decode for its size, its CRC wrong.
Member eight_mb();
std::vector<Case> make_cases();
std::vector<Location> make_locations();
// Files that mksfx --dos packs, with each method.
Files builder_inputs();

// Every regular file below dir, by its path relative to dir, but skip.
Files list_files(const std::string& dir, const std::string& skip);
std::string describe(const Files& files);
// The stub file with its name field set, then the archive.
Bytes make_sfx(const std::string& stub_path, const Bytes& archive, const std::string& name_field);
void put_files(const std::string& dir, const Files& files);
// What the stub prints for a self-extracting file that extracts whole:
// each member's name and a dot per run written (65,280 bytes stored,
// 32,768 decoded); and each member's date and time, by prefix + name.
using Times = std::map<std::string, std::pair<uint16_t, uint16_t>>;
std::string console_for(const Bytes& sfx, const std::string& prefix, Times* times);

}  // namespace doscases

#endif
