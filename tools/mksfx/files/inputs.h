// The builder's inputs: read in order, once or twice, and checked to stay
// the same file.
#ifndef MKSFX_FILES_INPUTS_H
#define MKSFX_FILES_INPUTS_H

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "archive/byte_streams.h"
#include "bytes.h"
#include "files/digest.h"

namespace mksfx {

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

}  // namespace mksfx

#endif
