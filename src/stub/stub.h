// Extraction driver: start-up, console dialogue, member header, member loop.
// The top floor: it drives the data and decoding layers and nothing below
// calls back into it.
#ifndef KIV_STUB_H
#define KIV_STUB_H

#include "core/messages.h"
#include "core/state.h"

void new_line();
// Prints "[Y/N] ", waits for Y or N in either case, echoes it. True for Y.
bool ask_yes_no();

// Returns only when path cannot be opened; otherwise runs the archive.
void open_self(const char* path);

enum HeaderOutcome : uint8_t { END_OF_ARCHIVE, BAD_HEADER, GOOD_HEADER };
HeaderOutcome read_member_header();

[[noreturn]] void run_member_loop();

#endif
