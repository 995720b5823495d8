// The extractor's texts and the ways a run ends. Every layer above may
// print a message and stop: the decoder on a broken block, the writer on a
// short write, the driver on a bad header or a CRC mismatch.
#ifndef KIV_MESSAGES_H
#define KIV_MESSAGES_H

#include "core/format_constants.h"
#include "core/state.h"

// Message texts. rename_text runs on into the 13-byte name field that follows
// it, which the builder fills with the self-extracting file's own name.
extern char rename_text[RENAME_TEXT_LENGTH + NAME_FIELD_SIZE + 1];
extern const char banner_text[];
extern const char broken_text[];
extern const char header_text[];
extern const char write_text[];
extern const char crc_text[];
extern const char overwrite_text[];
extern const char prompt_text[];
// What error_exit adds to its text: "Broken file " becomes "Broken file  Error".
extern const char error_suffix[];

inline char* name_field() { return rename_text + RENAME_TEXT_LENGTH; }

// Prints text up to (not including) its zero byte; the first byte is printed
// whatever it is. Returns the position of the zero byte it stopped at.
const char* print_text(const char* text);

// Both print, without a line end, and end the run with exit code 1:
// error_exit adds " Error" to its text, message_exit prints its text alone.
// Whatever must be cleaned up is cleaned up before the call.
[[noreturn]] void error_exit(const char* text);
[[noreturn]] void message_exit(const char* text);
// "Broken file  Error": the archive cannot be read on (a failed seek to it,
// a count out of range in a block header, a table entry that is no symbol).
[[noreturn]] void broken_exit();

#endif
