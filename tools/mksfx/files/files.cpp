// Files: inputs read in order and checked to stay the same, and the output
// written through a temporary file that a signal handler can remove.
#include "files/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/member_writer.h"
#include "platform/posix/signals.h"

namespace mksfx {

std::string base_name(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "" : "/";
    size_t start = path.rfind('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string dir_name(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void Digest::add(const uint8_t* data, size_t size) {
    auto push = [this](uint8_t b) {
        pending_ |= uint64_t(b) << (8 * fill_);
        if (++fill_ == 8) {
            mix(pending_);
            pending_ = 0;
            fill_ = 0;
        }
    };
    for (; size > 0 && fill_ != 0; --size) push(*data++);
    for (; size >= 8; size -= 8, data += 8) {
        uint64_t word = 0;
        for (int k = 0; k < 8; ++k) word |= uint64_t(data[k]) << (8 * k);
        mix(word);
    }
    for (; size > 0; --size) push(*data++);
}

uint64_t Digest::value() const {
    Digest d = *this;
    d.mix(pending_ ^ (uint64_t(fill_) << 61));
    return d.hash_;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string file_kind(mode_t mode) {
    return S_ISREG(mode)                     ? "a regular file"
           : S_ISDIR(mode)                   ? "a directory"
           : S_ISFIFO(mode)                  ? "a FIFO"
           : S_ISCHR(mode) || S_ISBLK(mode)  ? "a device"
           : S_ISSOCK(mode)                  ? "a socket"
           : S_ISLNK(mode)                   ? "a symbolic link"
                                             : "a special file";
}

std::string not_regular_reason(mode_t mode) {
    if (S_ISREG(mode)) return "";
    std::string kind = file_kind(mode);
    return kind == "a special file" ? "not a regular file" : "not a regular file (" + kind + ")";
}

namespace {

// What stands at path, as a report names it: its kind, and for a
// symbolic link what it points to.
std::string what_stands(const std::string& path, const struct stat& st) {
    if (!S_ISLNK(st.st_mode)) return file_kind(st.st_mode);
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n < 0) return file_kind(st.st_mode);
    return file_kind(st.st_mode) + " to " + printable_name(std::string(target, static_cast<size_t>(n)));
}

}  // namespace

bool output_may_replace(const std::string& path, bool* exists, std::string* error) {
    struct stat st;
    *exists = ::lstat(path.c_str(), &st) == 0;
    if (!*exists && errno != ENOENT) {
        *error = printable_name(path) + ": " + std::strerror(errno);
        return false;
    }
    if (!*exists || S_ISREG(st.st_mode)) return true;
    *error = printable_name(path) + ": not replaced: " +
             (S_ISLNK(st.st_mode) ? what_stands(path, st) : not_regular_reason(st.st_mode));
    return false;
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

namespace {

// The temporary file that becomes OUT; removed if a signal ends the run.
volatile sig_atomic_t have_temp = 0;
char temp_path[4096];

void remove_temp_and_die(int sig) {
    if (have_temp) ::unlink(temp_path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_path);
    have_temp = 0;
}

bool OutputFile::fail(const char* what, std::string* error) {
    *error = printable_name(path_) + ": " + what + std::strerror(errno);
    discard();
    return false;
}

bool OutputFile::create(const std::string& path, std::string* error) {
    path_ = path;
    if (!output_may_replace(path, &replaces_, error)) return false;
    std::string pattern = dir_name(path) + "/." + base_name(path) + ".XXXXXX";
    if (pattern.size() >= sizeof temp_path) {
        *error = printable_name(path) + ": path too long";
        return false;
    }
    std::memcpy(temp_path, pattern.c_str(), pattern.size() + 1);
    // As extract installs its own: a signal that the caller has us ignore
    // (nohup, for SIGHUP) stays ignored.
    catch_writer_signals(remove_temp_and_die);
    // Past a file size limit a write fails with EFBIG, reported like any
    // other write error, once SIGXFSZ no longer ends the run.
    ::signal(SIGXFSZ, SIG_IGN);
    // Signals are held off from the create until the file is noted, so that
    // a handler sees have_temp set exactly when the file is there to
    // remove. The build's only thread is this one at this point: its
    // worker threads come and go later.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    fd_ = ::mkstemp(temp_path);
    int saved = errno;
    if (fd_ >= 0) have_temp = 1;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd_ < 0) {
        *error = printable_name(path) + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

bool OutputFile::write(const uint8_t* data, size_t size, std::string* error) {
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("write: ", error);
        done += static_cast<size_t>(n);
        size_ += static_cast<uint64_t>(n);
    }
    return true;
}

bool OutputFile::write_at(uint64_t offset, const uint8_t* data, size_t size, std::string* error) {
    for (size_t done = 0; done < size;) {
        ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("write: ", error);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::truncate(uint64_t offset, std::string* error) {
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        return fail("truncate: ", error);
    size_ = offset;
    return true;
}

bool OutputFile::commit(std::string* error) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0755 & ~mask) != 0) return fail("chmod: ", error);
    if (::fsync(fd_) != 0) return fail("fsync: ", error);
    bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!closed) *error = printable_name(path_) + ": " + std::strerror(errno);
    bool moved = closed && move_into_place(error);
    if (!moved) ::unlink(temp_path);
    have_temp = 0;
    return moved;
}

// The rename onto path, with the check of create made again: whatever
// came to stand at path while the file was written is left as it is. A
// regular file is replaced only while it still is one (looked at just
// before the rename); a path that was free, or whose file has gone, is
// taken only while it is free, by a rename that replaces nothing, or where
// the file system has none, by a hard link, which fails on a name that
// exists.
bool OutputFile::move_into_place(std::string* error) {
    auto taken = [&](const char* was) {
        struct stat st;
        std::string now = ::lstat(path_.c_str(), &st) == 0 ? what_stands(path_, st) : "taken";
        *error = printable_name(path_) + ": not replaced: it was " + was + " when the build began, and is now " + now;
        return false;
    };
    auto failed = [&] {
        *error = printable_name(path_) + ": " + std::strerror(errno);
        return false;
    };
    struct stat st;
    if (replaces_ && ::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return taken("a regular file");
        return ::rename(temp_path, path_.c_str()) == 0 || failed();
    }
    const char* was = replaces_ ? "a regular file" : "free";
    if (::renameat2(AT_FDCWD, temp_path, AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return taken(was);
    if (errno != EINVAL && errno != ENOSYS) return failed();
    if (::link(temp_path, path_.c_str()) == 0) return ::unlink(temp_path), true;
    if (errno == EEXIST) return taken(was);
    return failed();
}

}  // namespace mksfx
