// Files: reading inputs whole, and writing the output through a temporary
// file that a signal handler can remove.
#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mksfx {

// Trailing slashes are skipped before the last separator is sought: for "a/b/", end is 2 and start
// is 1, so one character from index 2 is taken, "b". A path of slashes alone gives "/", an empty
// one "".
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

bool read_whole(const std::string& path, Bytes* data, struct stat* st, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // The status comes from the open descriptor, not the path, so it describes the very file that
    // is read below.
    if (::fstat(fd, st) != 0) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st->st_mode)) {
        *error = path + ": " + (S_ISDIR(st->st_mode) ? "is a directory" : "not a regular file");
        ::close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(st->st_size) > 0xFFFFFFFFull) {
        *error = path + ": too large (sizes are kept in 32 bits)";
        ::close(fd);
        return false;
    }
    data->resize(static_cast<size_t>(st->st_size));
    size_t got = 0;
    // One read may give fewer bytes than asked, so the loop goes on from got. An end of file
    // before the buffer is full means the file has shrunk. An empty file skips the loop and
    // succeeds.
    while (got < data->size()) {
        ssize_t n = ::read(fd, data->data() + got, data->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = path + ": " + (n < 0 ? std::strerror(errno) : "changed size while being read");
            ::close(fd);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

namespace {

// The temporary file that becomes OUT; removed if a signal ends the run.
volatile sig_atomic_t have_temp = 0;
// Static because a signal handler receives only the signal number; being shared, it holds one
// output at a time.
char temp_path[4096];

// With the default action restored, raising the signal again ends the process by that signal, so
// its parent sees the real cause.
void remove_temp_and_die(int sig) {
    if (have_temp) ::unlink(temp_path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

bool write_atomically(const std::string& path, const Bytes& data, std::string* error) {
    // Beside path because rename cannot cross file systems: "out/a" gives "out/.a.XXXXXX", whose
    // X's mkstemp replaces.
    std::string pattern = dir_name(path) + "/." + base_name(path) + ".XXXXXX";
    if (pattern.size() >= sizeof temp_path) {
        *error = path + ": path too long";
        return false;
    }
    std::memcpy(temp_path, pattern.c_str(), pattern.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, remove_temp_and_die);
    int fd = ::mkstemp(temp_path);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    have_temp = 1;
    // The message is built first, since close and unlink may change errno.
    auto give_up = [&](const char* what) {
        *error = path + ": " + what + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp_path);
        have_temp = 0;
        return false;
    };
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return give_up("write");
        done += static_cast<size_t>(n);
    }
    // umask can be read only by setting it, so it is put back at once. mkstemp creates the file
    // for its owner alone; a mask of 027 makes it 0750 here.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0755 & ~mask) != 0) return give_up("chmod");
    // Some file systems report a failed write only at close, so this is checked before the rename.
    // give_up would close the descriptor a second time.
    if (::close(fd) != 0) {
        fd = -1;
        *error = path + ": " + std::strerror(errno);
        ::unlink(temp_path);
        have_temp = 0;
        return false;
    }
    if (::rename(temp_path, path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        ::unlink(temp_path);
        have_temp = 0;
        return false;
    }
    have_temp = 0;
    return true;
}

}  // namespace mksfx
