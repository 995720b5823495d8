// Inputs opened without waiting, refused unless regular, and read so that
// a file that changes under the build is caught.
#include "files/inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/file_kind.h"
#include "archive/names.h"

namespace mksfx {

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool InputFile::fail(const std::string& why, std::string* error) {
    *error = printable_name(path_) + ": " + why;
    return false;
}

bool InputFile::open(const std::string& path, std::string* error) {
    path_ = path;
    // O_NONBLOCK: a FIFO opens at once, to be refused below, where a plain
    // open would wait for a writer. Reads of a regular file ignore it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return fail(std::strerror(errno), error);
    if (::fstat(fd_, &st_) != 0) return fail(std::strerror(errno), error);
    std::string refused = not_regular_reason(st_.st_mode);
    if (!refused.empty()) return fail(refused, error);
    if (size() > 0xFFFFFFFFull) return fail("too large (sizes are kept in 32 bits)", error);
    return true;
}

bool InputFile::read(uint8_t* buf, size_t size, size_t* got, std::string* error) {
    *got = 0;
    const uint64_t left = this->size() - at_;
    // At the end of the file as it was opened, one more byte must not
    // come; then the pass is over, and a second one must have given the
    // first one's bytes.
    uint8_t probe;
    if (left == 0) buf = &probe, size = 1;
    ssize_t n;
    do {
        n = ::read(fd_, buf, static_cast<size_t>(std::min<uint64_t>(size, left == 0 ? 1 : left)));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(std::strerror(errno), error);
    if (n == 0 && left > 0) return fail("changed size while being read (it has shrunk)", error);
    if (left == 0) {
        if (n > 0) return fail("changed size while being read (it has grown)", error);
        if (++passes_ == 1) first_digest_ = digest_.value();
        else if (digest_.value() != first_digest_) return fail("changed while being read", error);
        return true;
    }
    digest_.add(buf, static_cast<size_t>(n));
    at_ += static_cast<uint64_t>(n);
    *got = static_cast<size_t>(n);
    return true;
}

bool InputFile::rewind(std::string* error) {
    if (::lseek(fd_, 0, SEEK_SET) != 0) return fail(std::strerror(errno), error);
    at_ = 0;
    digest_ = Digest();
    return true;
}

bool read_whole(const std::string& path, Bytes* data, struct stat* st, std::string* error) {
    InputFile file;
    if (!file.open(path, error)) return false;
    *st = file.status();
    data->resize(static_cast<size_t>(file.size()));
    size_t done = 0, got;
    do {
        if (!file.read(data->data() + done, data->size() - done, &got, error)) return false;
        done += got;
    } while (got > 0);
    return true;
}

}  // namespace mksfx
