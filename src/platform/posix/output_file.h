// The rules of writing a member's file safely, on the hosts over Linux (the
// Linux stub and mksfx's host): what may stand under the name that the new
// file replaces, and the rename that puts the new file in its place.
// Header-only and small: the Linux stub's size is watched.
#ifndef KIV_POSIX_OUTPUT_FILE_H
#define KIV_POSIX_OUTPUT_FILE_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

// What stands under a name that a new file is to take.
enum OutputPlace {
    PLACE_FREE,         // nothing: the new file takes the name
    PLACE_REPLACED,     // a regular file that opens for writing: replaced
    PLACE_KEPT,         // a regular file, and replacing it was not asked for
    PLACE_NOT_A_FILE,   // a directory, FIFO, device, socket or symbolic link
    PLACE_NOT_WRITABLE, // a regular file that does not open for writing (errno)
    PLACE_UNKNOWN,      // the name cannot be looked at (errno)
};

// Only what an in-place overwrite could have written to is replaced: a
// regular file that opens for writing, so that a read-only or foreign file
// still refuses and the rename is no way around that. Nothing else under
// the name is opened (O_NONBLOCK: should a FIFO take the file's place in
// between, the open fails rather than waits). st receives what stands
// there.
inline OutputPlace output_place(int dir, const char* leaf, bool replace, struct stat* st) {
    if (fstatat(dir, leaf, st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? PLACE_FREE : PLACE_UNKNOWN;
    if (!S_ISREG(st->st_mode)) return PLACE_NOT_A_FILE;
    if (!replace) return PLACE_KEPT;
    int old = openat(dir, leaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old < 0) return PLACE_NOT_WRITABLE;
    close(old);
    return PLACE_REPLACED;
}

enum { RENAME_ONLY_NEW = 1 };  // renameat2's RENAME_NOREPLACE

// Renames from onto to, both in dir. With only_new (the name was free) the
// name is taken only if it still is, so that a file another program put
// there meanwhile keeps its place (-EEXIST); a file system that cannot
// rename on that condition gets a hard link, which fails on a name that
// exists, and from removed; one that has no hard links either renames as
// it can. renameat2 is the host's own way to the system call, returning 0
// or -errno. Returns 0 or -errno.
template <class Renameat2>
inline long rename_into_place(int dir, const char* from, const char* to, bool only_new, Renameat2 renameat2) {
    long moved = -EINVAL;
    if (only_new) moved = renameat2(dir, from, dir, to, RENAME_ONLY_NEW);
    if (only_new && (moved == -EINVAL || moved == -ENOSYS)) {
        moved = linkat(dir, from, dir, to, 0) == 0 ? unlinkat(dir, from, 0), 0 : -errno;
        if (moved == -EEXIST) return moved;
        if (moved != 0) moved = -EINVAL;
    }
    if (moved == -EINVAL) moved = renameat(dir, from, dir, to) == 0 ? 0 : -errno;
    return moved;
}

#endif
