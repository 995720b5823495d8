// A host that keeps everything in memory: a directory of named files, a key
// queue and a captured console. The tests run the extractor on it.
// terminate() returns control to run() by longjmp: the core holds no
// resources of its own, so leaving its frames that way is safe.
#ifndef KIV_MEMHOST_H
#define KIV_MEMHOST_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace memhost {

struct File {
    std::vector<uint8_t> data;
    bool has_time = false;
    uint16_t time = 0, date = 0;
    bool read_only = false;  // create_file refuses to replace it
};

struct Host {
    std::map<std::string, File> files;  // the current directory
    std::string console;                // put_char and handle 1, in call order
    std::string keys;                   // consumed by get_key; 'N' once used up
    size_t keys_used = 0;
    uint8_t version = 3;
    std::string program_path;           // empty: the host offers none
    std::string version2_path;
    uint32_t archive_offset = 0;
    long write_budget = -1;             // bytes that may still be written to files; -1: no limit
    // "create NAME", "time NAME", "commit NAME" (the file takes its name),
    // "discard NAME" (the run ended with NAME's file pending; it is removed).
    std::vector<std::string> log;
    bool fail_seek = false;
    bool fail_commit = false;           // commit_file fails
    std::string pending;                // the member whose file is pending, if any
    // Window start and count of each write_window to a file, in call order:
    // the runs of the decoder and the chunks of the stored copy.
    std::vector<std::pair<uint16_t, uint16_t>> writes;
};

// The host the platform calls act on. Reset between runs.
Host& host();
void reset();

// Where the member `name` is written until its file is committed: a name
// that no member can have (it starts with a control byte).
std::string temp_name(const std::string& name);

// Runs the extractor to its end; returns the exit code.
int run();

// Runs fn on the host; returns the exit code if fn terminated, -1 if it
// returned.
int call(void (*fn)());

}  // namespace memhost

#endif
