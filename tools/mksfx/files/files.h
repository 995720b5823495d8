// The builder's side of the file system: inputs read in order, once or
// twice, and checked to stay the same file; the output written so that it
// appears whole or not at all; and the parts of paths.
#ifndef MKSFX_FILES_FILES_H
#define MKSFX_FILES_FILES_H

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "archive/byte_streams.h"
#include "archive/bytes.h"

namespace mksfx {

// The last component of path ("a/b/" gives "b"), and what comes before it
// ("." when there is nothing).
std::string base_name(const std::string& path);
std::string dir_name(const std::string& path);

// What a file of this mode is: "a regular file", "a directory", "a FIFO",
// "a device", "a socket", "a symbolic link" or "a special file".
std::string file_kind(mode_t mode);

// Why a file of this mode is refused where a regular file is wanted
// ("not a regular file (a FIFO)", "... (a directory)", "... (a device)"),
// or "" for a regular file: the same words for inputs and for the files
// list, test and extract read.
std::string not_regular_reason(mode_t mode);

// Whether the output may take path's place. True when nothing stands there
// (*exists false) or a regular file does (*exists true), which the build
// then replaces. False, with *error "PATH: not replaced: why", for anything
// else: a directory, device, FIFO or socket ("not a regular file (a
// FIFO)"), and a symbolic link, whatever it points to ("a symbolic link to
// TARGET"): replacing the link, or writing through it to a file elsewhere,
// would both surprise. Nothing is opened: a FIFO is not waited on, a
// device not touched.
bool output_may_replace(const std::string& path, bool* exists, std::string* error);

// A 64-bit digest of a stream of bytes, the same however the stream is cut
// into pieces: enough to tell that a file read twice gave other bytes the
// second time.
class Digest {
public:
    void add(const uint8_t* data, size_t size);
    uint64_t value() const;

private:
    void mix(uint64_t word) {
        hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
        hash_ ^= hash_ >> 29;
    }
    uint64_t hash_ = 0;
    uint64_t pending_ = 0;  // bytes not yet a whole word
    unsigned fill_ = 0;
};

// An input file: a regular file of at most 4 GB (member sizes are kept in
// 32 bits), read from its start once or twice. A pass that finds more or
// fewer bytes than the file held when it was opened, or a second pass that
// finds other bytes than the first, fails with "PATH: changed ... while
// being read": a member must hold one version of a file.
class InputFile : public InputSource {
public:
    InputFile() = default;
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path and checks it before a byte is read: the open does not
    // wait (as it would for a FIFO without a writer), and anything but a
    // regular file of at most 4 GB is refused. False, with *error "PATH:
    // reason", when it cannot be opened or is refused.
    bool open(const std::string& path, std::string* error);
    const struct stat& status() const { return st_; }
    uint64_t size() const { return static_cast<uint64_t>(st_.st_size); }

    bool read(uint8_t* buf, size_t size, size_t* got, std::string* error) override;
    bool rewind(std::string* error) override;

private:
    bool fail(const std::string& why, std::string* error);

    int fd_ = -1;
    std::string path_;
    struct stat st_ = {};
    uint64_t at_ = 0;  // bytes read in this pass
    int passes_ = 0;   // passes read to the end
    Digest digest_;
    uint64_t first_digest_ = 0;
};

// Reads a whole input file (as InputFile opens it) into *data, with its
// status in *st. False, with *error "PATH: reason", when it cannot.
bool read_whole(const std::string& path, Bytes* data, struct stat* st, std::string* error);

// The output: a temporary file beside its path, renamed into place by
// commit, so that the path is either the whole new file or untouched. Only
// what output_may_replace lets through is replaced, checked when the file
// is created and again at the commit: a path that was free is taken only
// while it still is (a rename that replaces nothing), and a regular file
// is replaced only while it still is one. The temporary file is removed
// when the object goes uncommitted (an error, an exception) and when one of
// the writers' ending signals (catch_writer_signals) ends the run. A file
// size limit fails a write with "File too large" as a full disk does with
// its error, instead of ending the run by SIGXFSZ. Errors read "PATH:
// what: reason". One at a time.
class OutputFile : public ByteSink {
public:
    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool create(const std::string& path, std::string* error);
    bool write(const uint8_t* data, size_t size, std::string* error) override;
    bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string* error) override;
    bool truncate(uint64_t offset, std::string* error) override;
    uint64_t size() const override { return size_; }
    // Makes the file executable (0755 less the umask), flushes it to disk
    // and renames it into place.
    bool commit(std::string* error);

private:
    bool fail(const char* what, std::string* error);
    void discard();
    bool move_into_place(std::string* error);

    int fd_ = -1;
    std::string path_;
    uint64_t size_ = 0;
    bool replaces_ = false;  // a regular file stood at path when the file was created
};

}  // namespace mksfx

#endif
