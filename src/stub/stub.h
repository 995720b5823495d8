// Extraction driver: start-up, console dialogue, member header, member loop.
#ifndef KIV_STUB_H
#define KIV_STUB_H

#include "state.h"

// Message texts. rename_text runs on into the 13-byte name field that follows
// it, which the builder fills with the self-extracting file's own name.
extern char rename_text[10 + 13 + 1];
extern const char banner_text[];
extern const char broken_text[];
extern const char header_text[];
extern const char write_text[];
extern const char crc_text[];
extern const char overwrite_text[];

inline char* name_field() { return rename_text + 10; }

// The program: banner, self-location, archive, member loop. Never returns.
[[noreturn]] void stub_main();

// Prints text up to (not including) its zero byte; the first byte is printed
// whatever it is. Returns the position of the zero byte it stopped at.
const char* print_text(const char* text);
void new_line();
// Prints "[Y/N] ", waits for Y or N in either case, echoes it. True for Y.
bool ask_yes_no();
[[noreturn]] void error_exit(const char* text);
[[noreturn]] void message_exit(const char* text);
// "Broken file  Error": the archive cannot be read on (a failed seek to it,
// a count out of range in a block header, a table entry that is no symbol).
[[noreturn]] void broken_exit();

// Returns only when path cannot be opened; otherwise runs the archive.
void open_self(const char* path);

enum HeaderOutcome : uint8_t { END_OF_ARCHIVE, BAD_HEADER, GOOD_HEADER };
HeaderOutcome read_member_header();

[[noreturn]] void run_member_loop();

#endif
