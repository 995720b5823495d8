// Running MS-DOS programs under DOSBox, many runs to one start.
//
// A DOSBox start costs about a second, so the runs of a whole suite go into
// one batch file: each run gets a case directory C:\Cnn, its keys from a
// file through "<", its console bytes into a file through ">", and its exit
// code through "if errorlevel" (DOSBox does not hand a program's exit code
// back to the host). The test fills the case directories on the host before
// the run and inspects them afterwards.
//
// Two emulators run the same batch. DOSBox 0.74 (run()) mounts the
// temporary directory itself as C:, on a 386. DOSBox-X (run_x(), under
// Node.js) gets it as a FAT hard disk image, made and read back with
// mtools, so that the programs meet a real FAT file system and the file
// times they set come back: with the host files' modification times as
// the FAT's, read as UTC. Its CPU type is the caller's (8086, 286, 386),
// and resident programs may run ahead of the batch's runs (such as
// DOS2.COM, which presents MS-DOS 2). Under DOSBox-X the console bytes and
// exit codes come from the emulator's console instead of files (see
// run_x()).
#ifndef KIV_DOS_HARNESS_H
#define KIV_DOS_HARNESS_H

#include <string>
#include <vector>

#include "process.h"

namespace dos {

struct Run {
    std::string cwd = "W";        // working directory inside the case directory, DOS form,
                                  // or "A:" for the root of the floppy (see floppy())
    std::string command = "X.EXE";  // as typed at the prompt
    std::string version;          // "" leaves the DOS version alone, else e.g. "3 30"
    std::string keys;             // the program's standard input
};

struct Outcome {
    bool finished = false;  // the batch got past this run
    int exit_code = -1;     // 0, 1, or 2 for anything above 1
    std::string out;        // console bytes
};

class Session {
public:
    // Adds a run and returns its number; its case directory is case_dir(n).
    int add(const Run& run);
    // The number of runs added so far, which the next add() returns.
    int count() const { return static_cast<int>(runs_.size()); }
    // Host path of C:\Cnn, created by add().
    std::string case_dir(int n) const;
    const std::string& root() const { return tmp_.path(); }
    // Host path of a disk image that DOSBox mounts as A:; write it before run().
    std::string floppy() const { return tmp_ / "A.IMG"; }

    // Runs every run in one DOSBox start. False when DOSBox could not be
    // started or did not finish in time; log() then says what happened.
    bool run(const std::string& dosbox, int timeout_seconds);
    // The same under DOSBox-X: `node script` (tests/dos_x.js) over a FAT
    // image of root(), which afterwards holds what the image held. False,
    // with log(), when a tool is missing or the batch did not finish; the
    // runs that came back before a hang still have their outcomes, and the
    // image its files.
    struct XTools {
        std::string node, script, mkfs_fat, mcopy;  // full paths
    };
    struct XMachine {
        std::string cputype = "386";        // DOSBox-X's [cpu] cputype: 8086, 286, 386
        std::vector<std::string> resident;  // host paths of .COM programs run, in order, before the first run
    };
    bool run_x(const XTools& tools, const XMachine& machine, int timeout_seconds);
    Outcome outcome(int n) const;
    const std::string& log() const { return log_; }

private:
    // The batch, with the keys from the directory keys ("C:\\IO\\") and
    // consoles and exit codes into io, or to the console (io empty), after
    // the lines of prologue; writes the keys files into root()/IO.
    std::string batch(const std::string& keys, const std::string& io, const std::string& prologue = "") const;

    fixture::TempDir tmp_;
    fixture::TempDir work_;  // DOSBox-X's images and configuration
    std::vector<Run> runs_;
    std::string log_;
};

// A blank 160 KB FAT12 floppy: 313 free clusters of one 512-byte sector, so
// a write runs out of room at 160,256 bytes. DOSBox enforces that room,
// which its mounted host directories do not.
mksfx::Bytes blank_floppy();

// The names ("NAME.EXT"), sizes and MS-DOS times of the files in a
// floppy's root directory.
struct DirEntry {
    std::string name;
    uint32_t size;
    uint16_t first_cluster;
    uint16_t time, date;
};
std::vector<DirEntry> floppy_root(const mksfx::Bytes& image);
// The bytes of a file in the floppy's root directory, by its FAT chain;
// empty when there is no such file.
mksfx::Bytes floppy_file(const mksfx::Bytes& image, const std::string& name);

}  // namespace dos

#endif
