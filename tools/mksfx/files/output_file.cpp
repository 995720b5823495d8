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
#include "platform/posix/output_file.h"
#include "platform/posix/signals.h"
#include "platform/posix/temp_file.h"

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

// The temporary file that becomes OUT, in OUT's directory, as the hosts
// write a member's file (platform/posix/temp_file.h); removed if a signal
// ends the run.
TempFile temp;

void remove_temp_and_die(int sig) {
    remove_temp_file(&temp);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

long renameat2_call(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return ::renameat2(from_dir, from, to_dir, to, static_cast<unsigned>(flags)) == 0 ? 0 : -errno;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlinkat(dir_, temp.name, 0);
        temp.pending = 0;
    }
    close_dir();
}

void OutputFile::close_dir() {
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
}

bool OutputFile::fail(const char* what, std::string* error) {
    *error = printable_name(path_) + ": " + what + std::strerror(errno);
    discard();
    return false;
}

bool OutputFile::create(const std::string& path, std::string* error) {
    path_ = path;
    if (!output_may_replace(path, &replaces_, error)) return false;
    leaf_ = base_name(path);
    dir_ = ::open(dir_name(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
        *error = printable_name(path) + ": " + std::strerror(errno);
        return false;
    }
    // As extract installs its own: a signal that the caller has us ignore
    // (nohup, for SIGHUP) stays ignored.
    catch_writer_signals(remove_temp_and_die);
    // Past a file size limit a write fails with EFBIG, reported like any
    // other write error, once SIGXFSZ no longer ends the run.
    ::signal(SIGXFSZ, SIG_IGN);
    // Signals are held off from the create until the file is noted, so that
    // a handler sees it pending exactly when the file is there to remove.
    // The build's only thread is this one at this point: its worker
    // threads come and go later.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    fd_ = create_temp_file(&temp, dir_, 0600);
    int saved = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (fd_ < 0) {
        *error = printable_name(path) + ": " + std::strerror(saved);
        close_dir();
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
    if (!moved) ::unlinkat(dir_, temp.name, 0);
    temp.pending = 0;
    close_dir();
    return moved;
}

// The rename onto path, with the check of create made again: whatever
// came to stand at path while the file was written is left as it is. A
// regular file is replaced only while it still is one (looked at just
// before the rename); a path that was free, or whose file has gone, is
// taken only while it is free (rename_into_place, as the hosts take a
// member's name).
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
    bool replace = replaces_ && ::fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (replace && !S_ISREG(st.st_mode)) return taken("a regular file");
    long moved = rename_into_place(dir_, temp.name, leaf_.c_str(), !replace, renameat2_call);
    if (moved == 0) return true;
    errno = static_cast<int>(-moved);
    return errno == EEXIST ? taken(replaces_ ? "a regular file" : "free") : failed();
}

}  // namespace mksfx
