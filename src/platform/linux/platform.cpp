// Host services on Linux, over the system-call routines of start.S (the
// stub links no C library).
//
// The self-extracting file is this program's own executable followed by the
// archive, so the program reads itself through /proc/self/exe and starts at
// its own size, a number written into the file after it was linked.
//
// Handles are file descriptors. The core keeps them in 16 bits and takes
// handle 1 for standard output, so start-up makes sure that descriptors 0, 1
// and 2 are open before any file is: a created file can then never be given
// descriptor 1 and have its bytes taken for a notice.
//
// Member names come from the archive, which is outside input. Every name is
// resolved one component at a time from the current directory, and nothing
// that leaves it (a leading "/", a ".." component, a symbolic link on the
// way or at the end) is ever looked at, created, emptied or deleted.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "core/format_constants.h"
#include "platform/linux/name_fault.h"
#include "platform/posix/dos_time.h"
#include "platform/posix/output_file.h"
#include "platform/posix/signals.h"
#include "platform/posix/temp_file.h"
#include "platform/platform.h"
#include "window.h"

// The archive offset: the tag lets the build find the four bytes after it
// and write the stripped file's size there. The value thus lives in the
// file's bytes, not in the code; volatile keeps the compiler from folding the
// zero placeholder into a constant. Both fields are 4-byte aligned so that
// the size is read with one plain load.
struct OffsetField {
    char tag[OFFSET_TAG_LENGTH];
    uint32_t size;
};
static_assert(OFFSET_TAG_LENGTH == 8 && sizeof(uint32_t) == OFFSET_FIELD_SIZE, "the field's layout");
extern "C" {
extern volatile const OffsetField kiv_archive_offset;
volatile const OffsetField kiv_archive_offset __attribute__((used, aligned(4))) = {
    {KIV_OFFSET_TAG[0], KIV_OFFSET_TAG[1], KIV_OFFSET_TAG[2], KIV_OFFSET_TAG[3], KIV_OFFSET_TAG[4], KIV_OFFSET_TAG[5],
     KIV_OFFSET_TAG[6], KIV_OFFSET_TAG[7]},
    0};
}

uint32_t archive_offset() { return kiv_archive_offset.size; }

// Linux is taken for a version-3 host: the program path is tried first, then
// the name field in the current directory, and there is no version-2 place.
uint8_t get_version() { return 3; }
const char* program_path() { return "/proc/self/exe"; }
const char* version2_path() { return nullptr; }

// ---------------------------------------------------------------------------
// Console.

// Keys from a terminal must come one at a time, unechoed and without waiting
// for Enter, so the terminal leaves canonical mode and echo for a prompt.
// ISIG stays on: Ctrl-C still ends the program, and the signal handler
// (below, under Interrupts) first puts the terminal back.
//
// The mode is put back by the first output after the read, not by the read
// itself: a prompt reads key after key until one answers, and a key typed
// while the terminal was back in canonical mode between two reads would be
// echoed. The answer's echo is always the prompt's next act, so the terminal
// is back before anything else happens; terminate() puts it back too.
static struct termios saved_mode;
static volatile sig_atomic_t in_key_mode;

static void leave_key_mode() {
    if (in_key_mode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        in_key_mode = 0;
    }
}

// One write per character, as the core asks: no buffer of ours can then put
// a notice member's bytes (written straight to descriptor 1) out of order
// with the texts around them. Failures are not looked at.
void put_char(uint8_t c) {
    leave_key_mode();
    while (write(STDOUT_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
}

// From a pipe or a file the bytes are taken in order. When no more input can
// come (end of file, a hung-up terminal, a read error) the answer is N: a
// prompt then declines instead of waiting or asking again for ever.
uint8_t get_key() {
    struct termios mode;
    if (!in_key_mode && tcgetattr(STDIN_FILENO, &mode) == 0) {
        saved_mode = mode;
        mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        in_key_mode = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    uint8_t c;
    ssize_t got;
    do got = read(STDIN_FILENO, &c, 1);
    while (got < 0 && errno == EINTR);
    return got == 1 ? c : 'N';
}

// ---------------------------------------------------------------------------
// Member names.

// The final component of the name being resolved; the core's names are at
// most 255 bytes, so no component is longer than the buffer.
static char leaf[256];
enum { REFUSED = -1 };  // distinct from AT_FDCWD

static bool is_dot(const char* s, size_t len) { return len == 1 && s[0] == '.'; }

// Walks the directory components of name from the current directory and
// returns a descriptor of the directory that holds its last component
// (AT_FDCWD when there is none), with that component in leaf. Each step
// opens one component under the directory before it, refusing a symbolic
// link, so no swap of links can carry the walk outside. A name that
// linux_name_fault refuses (an absolute name, "..", the MS-DOS forms), an
// empty or "." last component and any component that is not a real
// directory give REFUSED; an empty component or "." stays where it is.
static int walk(const char* name) {
    if (linux_name_fault(name) != LINUX_NAME_SAFE) return REFUSED;
    int dir = AT_FDCWD;
    for (;;) {
        const char* end = name;
        while (*end != 0 && *end != '/') ++end;
        size_t len = static_cast<size_t>(end - name);
        bool last = *end == 0;
        if (len >= sizeof leaf || (last && (len == 0 || is_dot(name, len)))) break;
        memcpy(leaf, name, len);
        leaf[len] = 0;
        if (last) return dir;
        name = end + 1;
        if (len == 0 || is_dot(leaf, len)) continue;
        int next = openat(dir, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir != AT_FDCWD) close(dir);
        dir = next;
        if (dir < 0) return REFUSED;
    }
    if (dir != AT_FDCWD) close(dir);
    return REFUSED;
}

static void release(int dir) {
    if (dir != AT_FDCWD) close(dir);
}

// A symbolic link in the name's place counts as nothing there: it could
// only be written through, and that is refused below.
bool query_attributes(const char* name) {
    int dir = walk(name);
    if (dir == REFUSED) return false;
    struct stat st;
    bool exists = fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
    release(dir);
    return exists;
}

// ---------------------------------------------------------------------------
// Output files.
//
// A member is written to a new file in the directory of its name and renamed
// onto the name (in that directory, through the descriptor of the walk) once
// it is whole. Until then the file under the name keeps its bytes, mode and
// time; a failed member, an error exit or a signal removes the new file. The
// rename replaces the name's directory entry, so a hard link there is
// replaced rather than written through, and the old file's own inode is
// never opened with O_TRUNC.
//
// The new file's name (platform/posix/temp_file.h) is longer than any member name.
static TempFile temp;
static bool temp_new;  // the name was free: nothing may be replaced

// renameat2 is not in every C library's headers; start.S has it.
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);

// Creates the temporary file in dir, signals held off meanwhile.
static int create_temp(int dir, mode_t mode) {
    sigset_t all, old;
    memset(&all, 0xFF, sizeof all);
    sigprocmask(SIG_BLOCK, &all, &old);
    int fd = create_temp_file(&temp, dir, mode);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return fd;
}

// Only a regular file that opens for writing is replaced
// (platform/posix/output_file.h); anything else under the name is refused.
// A replaced file's permission bits (and, where we may give them, its owner
// and group) pass to the new file; a new name gets 0666 less the umask.
// Without replace, anything under the name is refused: it came after the
// user was asked about the name.
bool create_file(const char* name, bool replace, handle_t* handle) {
    int dir = walk(name);
    if (dir == REFUSED) return false;
    struct stat st;
    OutputPlace place = output_place(dir, leaf, replace, &st);
    bool replacing = place == PLACE_REPLACED;
    temp_new = place == PLACE_FREE;
    if (!temp_new && !replacing) goto refused;
    {
        mode_t mode = replacing ? st.st_mode & 0777 : 0666;
        int fd = create_temp(dir, mode);
        if (fd < 0) goto refused;
        if (replacing) {
            fchown(fd, st.st_uid, st.st_gid);
            fchmod(fd, mode);
        }
        *handle = static_cast<handle_t>(fd);
        return true;
    }
refused:
    release(dir);
    return false;
}

// leaf still holds the member's last component: nothing walks a name
// between create_file and here. A name that was free then is taken only if
// it still is: a file another program put there in the meantime keeps its
// place and bytes. (A file system that cannot rename on that condition
// renames as it can.)
bool commit_file() {
    if (close(temp.fd) != 0) return false;
    auto rename_new = [](int from_dir, const char* from, int to_dir, const char* to, int flags) {
        return renameat2(from_dir, from, to_dir, to, static_cast<unsigned>(flags)) == 0 ? 0 : -errno;
    };
    if (rename_into_place(temp.dir, temp.name, leaf, temp_new, rename_new) != 0) return false;
    temp.pending = 0;
    release(temp.dir);
    return true;
}

// Safe in a signal handler: one system call on what create_temp kept.
static void remove_temp() { remove_temp_file(&temp); }

// Our own file is read only, by a path the program chose (/proc/self/exe or
// the name field), so it is opened as it is.
bool open_read(const char* path, handle_t* handle) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    *handle = static_cast<handle_t>(fd);
    return true;
}

// ---------------------------------------------------------------------------
// Data.

// Reads and writes go on after a partial transfer or an interruption until
// the count is done, the file ends or the call fails. A short count is then
// all the caller sees: for a read, an archive cut short (or unreadable); for
// a write, a full disk or a size limit (SIGXFSZ is ignored, so the limit
// shows as a short write).
static size_t transfer_in(int fd, uint8_t* buf, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, buf + done, count - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR) break;
    }
    return done;
}

uint16_t read_file(handle_t handle, void* buf, uint16_t count) {
    return static_cast<uint16_t>(transfer_in(handle, static_cast<uint8_t*>(buf), count));
}

uint16_t read_window(handle_t handle, uint16_t start, uint16_t count) {
    return static_cast<uint16_t>(transfer_in(handle, window_at(start), count));
}

uint16_t write_window(handle_t handle, uint16_t start, uint16_t count) {
    const uint8_t* p = window_at(start);
    uint16_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, p + done, count - done);
        if (n > 0) done = static_cast<uint16_t>(done + n);
        else if (n == 0 || errno != EINTR) break;
    }
    return done;
}

bool seek_start(handle_t handle, uint32_t offset) { return lseek(handle, offset, SEEK_SET) >= 0; }

void seek_forward(handle_t handle, uint32_t offset) { lseek(handle, offset, SEEK_CUR); }

// ---------------------------------------------------------------------------
// File time.

// The MS-DOS words name a local time (platform/posix/dos_time.h); a stamp that
// names no real time leaves the file's time as it is.
void set_file_time(handle_t handle, uint16_t time, uint16_t date) {
    set_dos_file_time(handle, time, date);
}

[[noreturn]] void terminate(uint8_t code) {
    remove_temp();
    leave_key_mode();
    _exit(code);
}

// ---------------------------------------------------------------------------
// Interrupts.

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run as they would any program,
// but not before the member's unfinished file is removed and the terminal
// is put back; the signal is then raised again with its default action, so
// the caller sees the process end by it. Every call here is safe in a
// handler. The handlers are in place from start-up on: a signal can come
// while any member is written, prompt or no prompt.
static void end_by_signal(int sig) {
    remove_temp();
    if (in_key_mode) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    signal(sig, SIG_DFL);
    raise(sig);
}

static void install_handlers() {
    static const int signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    catch_ending_signals(end_by_signal, signals, sizeof signals / sizeof signals[0]);
}

// ---------------------------------------------------------------------------
// Start-up.

// Descriptors 0 to 2 that the caller left closed are opened on /dev/null;
// if even that fails, no handle can be trusted and the run ends at once.
// SIGXFSZ is ignored so that a file size limit gives a short write and the
// write-failure path. SIGPIPE is ignored so that a closed standard output
// (the console is never checked) cannot kill the program in the middle of a
// file and leave it half written.
extern "C" int main() {
    for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) _exit(1);
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    install_handlers();
    stub_main();
}
