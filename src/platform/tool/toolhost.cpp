// mksfx's host: the platform calls over one member's view of a file on
// disk (toolhost.h says what each kind of run does with the output).
#include "toolhost.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <csetjmp>
#include <new>

#include "platform/posix/dos_time.h"
#include "platform/posix/output_file.h"
#include "platform/platform.h"
#include "platform/posix/signals.h"
#include "platform/posix/temp_file.h"
#include "window.h"

namespace toolhost {

namespace {

// The core sees two files besides standard output: the member's view and
// the member's output file.
enum : handle_t { ARCHIVE_HANDLE = 3, OUTPUT_HANDLE = 4 };

const Member* member;  // the run's member
Result* result;
std::jmp_buf exit_point;
uint64_t position;        // in the view
bool archive_open;
bool output_open;
bool last_query_found;    // the core's last query_attributes found the name
bool out_of_memory;       // an allocation failed during the run

// The core is built without exceptions, so none may pass through its
// frames: an allocation that fails in a platform call is noted, the call
// fails with `fallback`, and run() reports it once the core has ended.
template <class T, class F>
T guarded(T fallback, F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
        return fallback;
    }
}

// The console's last bytes: a buffer of twice the kept size, shifted down
// by half when it fills, so that a put_char costs a store.
char console[2 * kConsoleKept];
size_t console_used;

std::string error_text(int error) { return strerror(error); }

// ---------------------------------------------------------------------------
// Output files, as the Linux stub writes them.
//
// The new file's name (platform/posix/temp_file.h) is longer than any member
// name. The state lives in plain globals so that a signal handler can remove
// the file.
TempFile temp = {{}, -1, -1, 0};
bool temp_new;          // the name was free: nothing may be replaced on commit
char leaf[256];         // the member's last component, in temp.dir

void close_dir(int dir) {
    if (dir >= 0) close(dir);
}

// The member's data has been read or skipped, and the core stands at `at`
// in the view, where the extractor reads its next header: the run ends
// here, on the view's closing zero byte.
void end_member(uint64_t at) {
    result->next_header = member->offset + at;
    position = member->length;
}

// Removes the pending file; safe in a signal handler.
void remove_temp() { remove_temp_file(&temp); }

void discard_output() {
    if (temp.fd >= 0) close(temp.fd);
    temp.fd = -1;
    remove_temp();
    temp.pending = 0;
    close_dir(temp.dir);
    temp.dir = -1;
}

int create_temp(int dir, mode_t mode) {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    int fd = create_temp_file(&temp, dir, mode);
    int saved = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return fd;
}

// Whether the member's rules (refuses_name) let the name through; unset,
// or out of memory, they let none. A refusal is noted for the report.
bool name_allowed(const char* name) {
    bool refused = !member->refuses_name || guarded(true, [&] { return member->refuses_name(name, member->dos); });
    if (refused) result->name_refused = true;
    return !refused;
}

// Walks the directory components of name (allowed by the member's rules,
// with "\" turned into "/" for an MS-DOS file) from dir_fd, one openat per
// component that follows no symbolic link, and returns the directory that
// holds the last component, which is left in leaf. -1, with the reason set,
// when a component is not a directory there.
//
// Whatever the rules let through, this walk cannot leave dir_fd, and so
// checks for itself the one component that would: "..". A leading "/" only
// makes an empty first component, which stays where it is; no component
// holds a "/" to reach openat as a path; a symbolic link is not followed
// (O_NOFOLLOW); the last component is only used under the directory found.
// A component longer than leaf is refused too (the core's names are
// shorter), so that leaf always holds it.
int walk(const std::string& name) {
    int dir = dup(member->dir_fd);
    if (dir < 0) {
        result->reason = "cannot create: " + error_text(errno);
        return -1;
    }
    size_t start = 0;
    for (;;) {
        size_t end = name.find('/', start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == ".." || part.size() >= sizeof leaf) {
            close(dir);
            result->reason = "cannot create: a component leaves the directory or is too long";
            return -1;
        }
        if (end == std::string::npos) {
            memcpy(leaf, part.c_str(), part.size() + 1);
            return dir;
        }
        start = end + 1;
        if (part.empty() || part == ".") continue;
        int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        struct stat st;
        bool link = next < 0 && fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        close(dir);
        if (next < 0) {
            result->reason = "cannot create: directory '" + name.substr(0, end) + "': " +
                             (link ? std::string("a symbolic link") : error_text(error));
            return -1;
        }
        dir = next;
    }
}

std::string host_name(const char* name) {
    std::string s = name;
    if (member->dos)
        for (char& c : s)
            if (c == '\\') c = '/';
    return s;
}

bool query_disk(const char* name) {
    int dir = walk(host_name(name));
    result->reason.clear();  // the create that follows reports it
    if (dir < 0) return false;
    struct stat st;
    bool exists = fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
    close(dir);
    return exists;
}

// As the Linux stub: only a regular file that opens for writing is
// replaced, and its permission bits (and, where we may, owner and group)
// pass to the new file; without replace, anything under the name refuses.
bool create_on_disk(const char* name, bool replace) {
    int dir = walk(host_name(name));
    if (dir < 0) return false;
    struct stat st;
    OutputPlace place = output_place(dir, leaf, replace, &st);
    bool replacing = place == PLACE_REPLACED;
    temp_new = place == PLACE_FREE;
    mode_t mode = replacing ? st.st_mode & 0777 : 0666;
    std::string refusal;
    if (place == PLACE_UNKNOWN) {
        refusal = "cannot create: " + error_text(errno);
    } else if (place == PLACE_NOT_A_FILE) {
        refusal = S_ISLNK(st.st_mode)   ? "a symbolic link is in its place; not replaced"
                  : S_ISDIR(st.st_mode) ? "a directory is in its place; not replaced"
                                        : "something other than a file is in its place; not replaced";
    } else if (place == PLACE_KEPT) {
        refusal = "exists; not overwritten";
    } else if (place == PLACE_NOT_WRITABLE) {
        refusal = "cannot overwrite: " + error_text(errno);
    }
    int fd = refusal.empty() ? create_temp(dir, mode) : -1;
    if (refusal.empty() && fd < 0) refusal = "cannot create: " + error_text(errno);
    if (!refusal.empty()) {
        result->reason = refusal;
        close(dir);
        return false;
    }
    if (replacing) {
        // Where the owner is not ours to give, the file keeps ours, as a
        // copy would.
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        }
        fchmod(fd, mode);
    }
    return true;
}

// Flushed to disk before the rename, so that a crash cannot leave the name
// on a file whose bytes never reached it. A name that was free is taken only
// if it still is.
bool commit_on_disk() {
    int synced = fsync(temp.fd) == 0 ? 0 : errno;
    int closed = close(temp.fd) == 0 ? 0 : errno;
    temp.fd = -1;
    if (synced || closed) {
        result->reason = "cannot write: " + error_text(synced ? synced : closed);
        return false;
    }
    auto renameat2 = [](int from_dir, const char* from, int to_dir, const char* to, int flags) -> long {
        return syscall(SYS_renameat2, from_dir, from, to_dir, to, flags) == 0 ? 0 : -errno;
    };
    long moved = rename_into_place(static_cast<int>(temp.dir), temp.name, leaf, temp_new, renameat2);
    if (moved != 0) {
        int e = static_cast<int>(-moved);
        result->reason = e == EEXIST ? "a file took the name meanwhile; not replaced" : "cannot rename: " + error_text(e);
        return false;
    }
    temp.pending = 0;
    close_dir(temp.dir);
    temp.dir = -1;
    return true;
}

void end_by_signal(int sig) {
    remove_temp();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

Result run(const Member& m) {
    Result r;
    member = &m;
    result = &r;
    position = 0;
    archive_open = output_open = last_query_found = false;
    console_used = 0;
    temp.fd = -1;
    if (setjmp(exit_point) == 0) stub_main();
    r.console.assign(console, console_used);
    if (r.console.size() > kConsoleKept) r.console.erase(0, r.console.size() - kConsoleKept);
    member = nullptr;
    result = nullptr;
    if (out_of_memory) throw std::bad_alloc();
    return r;
}

void install_signal_handlers() { catch_writer_signals(end_by_signal); }

}  // namespace toolhost

// ---------------------------------------------------------------------------
// The platform calls.

using namespace toolhost;

void put_char(uint8_t c) {
    if (console_used == sizeof console) {
        memmove(console, console + kConsoleKept, kConsoleKept);
        console_used = kConsoleKept;
    }
    console[console_used++] = static_cast<char>(c);
}

// The core asks after a name it found (overwrite) or after a notice.
uint8_t get_key() {
    Question q = last_query_found ? Question::overwrite : Question::notice;
    if (q == Question::overwrite) result->asked_overwrite = true;
    else end_member(position);  // the notice is asked about once it has been shown
    bool yes = member->ask ? member->ask(q, member->context) : q == Question::notice;
    return yes ? 'Y' : 'N';
}

uint8_t get_version() { return 3; }
const char* program_path() { return "member"; }
const char* version2_path() { return nullptr; }
uint32_t archive_offset() { return 0; }

bool open_read(const char*, handle_t* handle) {
    archive_open = true;
    position = 0;
    *handle = ARCHIVE_HANDLE;
    return true;
}

// A name the rules refuse is not there and cannot be created, as on the
// stub, and the disk is not looked at for it.
bool query_attributes(const char* name) {
    last_query_found = name_allowed(name) && member->output == Output::extract &&
                       guarded(false, [&] { return query_disk(name); });
    return last_query_found;
}

bool create_file(const char* name, bool replace, handle_t* handle) {
    if (!name_allowed(name)) return false;
    if (member->output == Output::extract && !guarded(false, [&] { return create_on_disk(name, replace); }))
        return false;
    output_open = true;
    result->created = true;
    *handle = OUTPUT_HANDLE;
    return true;
}

bool commit_file() {
    if (!output_open) return false;
    if (member->output == Output::extract && !guarded(false, commit_on_disk)) return false;
    output_open = false;
    result->committed = true;
    end_member(position);
    return true;
}

// Reads from the view: the file's bytes from the member's offset on, up to
// its length, then the closing zero byte.
static size_t read_view_body(uint8_t* buf, size_t count) {
    size_t done = 0;
    while (done < count && position < member->length) {
        uint64_t left = member->length - position;
        size_t want = count - done < left ? count - done : static_cast<size_t>(left);
        ssize_t n = pread(member->archive_fd, buf + done, want, static_cast<off_t>(member->offset + position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            result->reason = n < 0 ? "read error: " + error_text(errno) : "the file ends early";
            return done;
        }
        done += static_cast<size_t>(n);
        position += static_cast<uint64_t>(n);
    }
    if (done < count && position == member->length && member->closing_zero) {
        buf[done++] = 0;
        ++position;
    }
    return done;
}

static size_t read_view(uint8_t* buf, size_t count) {
    return guarded(size_t{0}, [&] { return read_view_body(buf, count); });
}

uint16_t read_file(handle_t handle, void* buf, uint16_t count) {
    if (handle != ARCHIVE_HANDLE || !archive_open) return 0;
    return static_cast<uint16_t>(read_view(static_cast<uint8_t*>(buf), count));
}

uint16_t read_window(handle_t handle, uint16_t start, uint16_t count) {
    if (handle != ARCHIVE_HANDLE || !archive_open) return 0;
    return static_cast<uint16_t>(read_view(window_at(start), count));
}

uint16_t write_window(handle_t handle, uint16_t start, uint16_t count) {
    const uint8_t* p = window_at(start);
    if (handle == STDOUT_HANDLE) {
        if (member->notice) member->notice(p, count, member->context);
        return count;
    }
    if (handle != OUTPUT_HANDLE || !output_open) return 0;
    uint16_t done = count;
    if (member->output == Output::extract) {
        done = 0;
        while (done < count) {
            ssize_t n = write(temp.fd, p + done, count - done);
            if (n > 0) done = static_cast<uint16_t>(done + n);
            else if (n < 0 && errno == EINTR) continue;
            else {
                int error = n < 0 ? errno : ENOSPC;
                guarded(0, [&] {
                    result->reason = "cannot write: " + error_text(error);
                    return 0;
                });
                break;
            }
        }
    }
    result->written += done;
    if (member->progress) member->progress(result->written, member->context);
    return done;
}

bool seek_start(handle_t handle, uint32_t offset) {
    if (handle != ARCHIVE_HANDLE) return false;
    position = offset;
    return true;
}

// The skip over a member's data after the answer N, by its packed size
// (a stored member's may differ from the original size the view holds).
void seek_forward(handle_t handle, uint32_t offset) {
    if (handle == ARCHIVE_HANDLE) end_member(position + offset);
}

// As the Linux stub: a stamp that names no real local time leaves the
// file's time as it is.
void set_file_time(handle_t handle, uint16_t time, uint16_t date) {
    if (handle != OUTPUT_HANDLE || member->output != Output::extract || temp.fd < 0) return;
    set_dos_file_time(temp.fd, time, date);
}

void terminate(uint8_t code) {
    if (output_open && member->output == Output::extract) discard_output();
    output_open = false;
    result->exit_code = code;
    std::longjmp(exit_point, 1);
}
