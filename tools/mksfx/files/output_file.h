// The build's output: written so that it appears whole or not at all, and
// only where it replaces nothing the user did not ask it to.
#ifndef MKSFX_FILES_OUTPUT_FILE_H
#define MKSFX_FILES_OUTPUT_FILE_H

#include <cstdint>
#include <string>

#include "archive/byte_streams.h"

namespace mksfx {

// Whether the output may take path's place. True when nothing stands there
// (*exists false) or a regular file does (*exists true), which the build
// then replaces. False, with *error "PATH: not replaced: why", for anything
// else: a directory, device, FIFO or socket ("not a regular file (a
// FIFO)"), and a symbolic link, whatever it points to ("a symbolic link to
// TARGET"): replacing the link, or writing through it to a file elsewhere,
// would both surprise. Nothing is opened: a FIFO is not waited on, a
// device not touched.
bool output_may_replace(const std::string& path, bool* exists, std::string* error);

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
    void close_dir();
    bool move_into_place(std::string* error);

    int fd_ = -1;
    int dir_ = -1;      // the directory of path, where the temporary file lies
    std::string path_;
    std::string leaf_;  // path's last component
    uint64_t size_ = 0;
    bool replaces_ = false;  // a regular file stood at path when the file was created
};

}  // namespace mksfx

#endif
