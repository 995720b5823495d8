// The signals that end a run while a file is pending, on the hosts over
// Linux (the Linux stub, mksfx's host and mksfx's own writers): each
// handler removes the pending file and then ends the process by the same
// signal.
#ifndef KIV_POSIX_SIGNALS_H
#define KIV_POSIX_SIGNALS_H

#include <signal.h>
#include <string.h>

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
