// Messages and exits. Every character goes out through put_char, one call
// each, so that the console shows texts and a notice member's bytes in the
// order in which they were sent.
#include "core/messages.h"

const char banner_text[] = "Kiv's SFX 2.54 S\r\n";
const char broken_text[] = "Broken file ";
const char header_text[] = "Header";
const char write_text[] = "Write";
const char crc_text[] = "CRC Error";
const char overwrite_text[] = "Overwrite ";
const char prompt_text[] = "[Y/N] ";
const char error_suffix[] = " Error";

// "Rename to " has no zero byte of its own: printed, it runs on into the name
// field, which the builder writes into the file after the stub is built. The
// array is writable and visible to other units so that no compiler can fold
// the field's build-time contents into the code. One zero byte past the
// field bounds the name even when a tool fills all 13 bytes.
char rename_text[RENAME_TEXT_LENGTH + NAME_FIELD_SIZE + 1] = KIV_RENAME_TEXT;

// The first byte is printed unconditionally; only the bytes after it are
// tested for the terminating zero, whose position is returned. (Member names
// do not come this way: they are printed by their counted length.)
const char* print_text(const char* text) {
    do put_char(static_cast<uint8_t>(*text++));
    while (*text != 0);
    return text;
}

void error_exit(const char* text) {
    print_text(text);
    message_exit(error_suffix);
}

void broken_exit() { error_exit(broken_text); }

void message_exit(const char* text) {
    print_text(text);
    terminate(1);
}
