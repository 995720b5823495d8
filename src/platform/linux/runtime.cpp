// The few C library routines of the Linux stub that are more than one
// system call (those are in start.S): errno, the environment, signal
// actions and local time. The stub links no C library: a static C library
// brings start-up code, thread and locale state and a time-zone reader of
// its own, about 13 KB, where these take a tenth of that.
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "local_time.h"

extern "C" {

int kiv_errno;
char** environ;

int* __errno_location() { return &kiv_errno; }

char* getenv(const char* name) {
    size_t length = strlen(name);
    for (char** e = environ; *e != nullptr; ++e)
        if (memcmp(*e, name, length) == 0 && (*e)[length] == '=') return *e + length + 1;
    return nullptr;
}

size_t strlen(const char* s) {
    const char* p = s;
    while (*p != 0) ++p;
    return static_cast<size_t>(p - s);
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char *p = static_cast<const unsigned char*>(a), *q = static_cast<const unsigned char*>(b);
    for (; count != 0; --count, ++p, ++q)
        if (*p != *q) return *p - *q;
    return 0;
}

// The kernel's form of a signal action: the mask last, 64 bits of it, and
// the routine a handler returns through.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};
void kiv_signal_return();
int kernel_sigaction(int sig, const KernelAction* action, KernelAction* old, size_t mask_size);  // start.S
enum { KERNEL_RESTORER = 0x04000000 };

int sigaction(int sig, const struct sigaction* action, struct sigaction* old) {
    KernelAction in, out;
    if (action != nullptr) {
        in.handler = action->sa_handler;
        in.flags = static_cast<unsigned>(action->sa_flags) | KERNEL_RESTORER;
        in.restorer = kiv_signal_return;
        memcpy(&in.mask, &action->sa_mask, sizeof in.mask);
    }
    if (kernel_sigaction(sig, action != nullptr ? &in : nullptr, old != nullptr ? &out : nullptr, sizeof in.mask) != 0)
        return -1;
    if (old != nullptr) {
        memset(old, 0, sizeof *old);
        old->sa_handler = out.handler;
        old->sa_flags = static_cast<int>(out.flags);
        memcpy(&old->sa_mask, &out.mask, sizeof out.mask);
    }
    return 0;
}

int sigemptyset(sigset_t* set) {
    memset(set, 0, sizeof *set);
    return 0;
}

void (*signal(int sig, void (*handler)(int)))(int) {
    struct sigaction action, old;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    return sigaction(sig, &action, &old) == 0 ? old.sa_handler : SIG_ERR;
}

int raise(int sig) { return kill(getpid(), sig); }

// The zone is read once, at the first time asked for.
time_t mktime(struct tm* tm) {
    static bool loaded;
    if (!loaded) load_zone(getenv("TZ"));
    loaded = true;
    return local_mktime(tm);
}
}
