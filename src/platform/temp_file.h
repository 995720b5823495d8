// The file a member is written to before it takes its name, on the hosts
// over Linux (the Linux stub and mksfx's host).
//
// Its name is ".kivsfx-", eight hex digits and a run of "~", 240 bytes:
// longer than any member name can be (233), so that no member is ever
// mistaken for it or written over it. A file system whose names are shorter
// gets the first 16 bytes. It is created exclusively (O_EXCL, which never
// follows a link); a name that exists gives the next number.
#ifndef KIV_TEMP_FILE_H
#define KIV_TEMP_FILE_H

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { TEMP_NAME_LONG = 240, TEMP_NAME_SHORT = 16, TEMP_NAME_TRIES = 64 };

// Creates the file in dir, its name written to name (TEMP_NAME_LONG + 1
// bytes). Returns its descriptor, or -1 with errno set.
inline int open_temp_file(int dir, mode_t mode, char* name) {
    memset(name, '~', TEMP_NAME_LONG);
    memcpy(name, ".kivsfx-", 8);
    unsigned number = static_cast<unsigned>(getpid());
    size_t length = TEMP_NAME_LONG;
    int fd = -1;
    for (int tries = 0; tries < TEMP_NAME_TRIES; ++tries, ++number) {
        for (int i = 0; i < 8; ++i) name[8 + i] = "0123456789abcdef"[(number >> (28 - 4 * i)) & 15];
        name[length] = 0;
        fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) break;
        if (errno == ENAMETOOLONG && length != TEMP_NAME_SHORT) length = TEMP_NAME_SHORT;
        else if (errno != EEXIST) break;
    }
    return fd;
}

// Puts handler in place for each of the count signals, each to end the
// run once it has removed the pending file; a signal the caller chose to
// ignore stays ignored. SA_NODEFER lets the handler raise its own signal
// again with the default action.
inline void catch_ending_signals(void (*handler)(int), const int* signals, int count) {
    for (int i = 0; i < count; ++i) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        if (sigaction(signals[i], nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        action.sa_handler = handler;
        action.sa_flags = SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(signals[i], &action, nullptr);
    }
}

// The signals that end a run of one of mksfx's writers (the build's output
// file, extract's member files) by their default action once handler has
// removed the pending file: an interrupt or a quit from the terminal, a
// kill, a hang-up, and a write to a pipe whose reader is gone (the report
// piped into a program that stops reading). The Linux stub keeps a list of
// its own without SIGPIPE, which it ignores.
inline void catch_writer_signals(void (*handler)(int)) {
    static const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    catch_ending_signals(handler, signals, sizeof signals / sizeof signals[0]);
}

#endif
