// The file a member is written to before it takes its name, on the hosts
// over Linux (the Linux stub and mksfx's host).
//
// Its name is ".kivsfx-", eight hex digits and a run of "~", 240 bytes:
// longer than any member name can be (233), so that no member is ever
// mistaken for it or written over it. A file system whose names are shorter
// gets the first 16 bytes. It is created exclusively (O_EXCL, which never
// follows a link); a name that exists gives the next number.
#ifndef KIV_POSIX_TEMP_FILE_H
#define KIV_POSIX_TEMP_FILE_H

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/format_constants.h"

enum { TEMP_NAME_LONG = 240, TEMP_NAME_SHORT = 16, TEMP_NAME_TRIES = 64 };
static_assert(int(TEMP_NAME_LONG) > MAX_NAME_LENGTH, "no member name is as long as the temporary name");
static_assert(int(TEMP_NAME_SHORT) == TEMP_PREFIX_LENGTH + 8, "the short name is the prefix and the eight digits");
static_assert(TEMP_NAME_LONG < 256, "the long name fits a Linux name component");

// Creates the file in dir, its name written to name (TEMP_NAME_LONG + 1
// bytes). Returns its descriptor, or -1 with errno set.
inline int open_temp_file(int dir, mode_t mode, char* name) {
    memset(name, '~', TEMP_NAME_LONG);
    memcpy(name, KIV_TEMP_PREFIX, TEMP_PREFIX_LENGTH);
    unsigned number = static_cast<unsigned>(getpid());
    size_t length = TEMP_NAME_LONG;
    int fd = -1;
    for (int tries = 0; tries < TEMP_NAME_TRIES; ++tries, ++number) {
        for (int i = 0; i < 8; ++i) name[TEMP_PREFIX_LENGTH + i] = "0123456789abcdef"[(number >> (28 - 4 * i)) & 15];
        name[length] = 0;
        fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) break;
        if (errno == ENAMETOOLONG && length != TEMP_NAME_SHORT) length = TEMP_NAME_SHORT;
        else if (errno != EEXIST) break;
    }
    return fd;
}

// The host's note of its pending temporary file, which its signal handlers
// read: the name, the directory it lies in, its descriptor, and whether it
// exists and is ours.
struct TempFile {
    char name[TEMP_NAME_LONG + 1];
    volatile sig_atomic_t dir;
    int fd;
    volatile sig_atomic_t pending;
};

// Creates the file in dir and notes it. The host holds its signals off
// around the call, so that a handler sees pending set exactly when the
// file is there to remove.
inline int create_temp_file(TempFile* temp, int dir, mode_t mode) {
    int fd = open_temp_file(dir, mode, temp->name);
    if (fd >= 0) {
        temp->dir = dir;
        temp->fd = fd;
        temp->pending = 1;
    }
    return fd;
}

// Removes the pending file; safe in a signal handler: one system call.
inline void remove_temp_file(const TempFile* temp) {
    if (temp->pending) unlinkat(temp->dir, temp->name, 0);
}

#endif
