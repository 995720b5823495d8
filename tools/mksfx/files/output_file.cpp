// The output written through a temporary file that a signal handler can
// remove, renamed into place only over what it was allowed to replace.
#include "files/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/file_kind.h"
#include "archive/names.h"
#include "files/paths.h"
#include "platform/posix/signals.h"

namespace mksfx {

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
