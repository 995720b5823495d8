// The member loop: one pass per member, from the first header to the zero
// byte (or the end of the file) that closes the archive. Every way out ends
// the program.
#include "data/data.h"
#include "decode/decode.h"
#include "stub/stub.h"

static void extract_data() {
    state.crc = 0;
    reset_input();
    if (state.method == 0)
        copy_stored();
    else
        decode_member(state.method);
}

void run_member_loop() {
    for (;;) {
        new_line();
        HeaderOutcome outcome = read_member_header();
        if (outcome == END_OF_ARCHIVE) break;
        if (outcome == BAD_HEADER) error_exit(header_text);

        uint8_t* h = state.header;
        uint8_t n = h[HDR_NAME_LENGTH];
        char* name = member_name();

        // The one-character name "!" is a notice: shown, not written.
        if (n == 1 && name[0] == '!') {
            state.output = STDOUT_HANDLE;
            extract_data();
            if (ask_yes_no()) continue;
            break;
        }

        // Print the name with one blank after it, then cut the blank off
        // again. Stepping back from where printing stopped, rather than from
        // the name's stored length, keeps the name that is printed, tested
        // and created the same even when it holds a zero byte.
        name[n] = ' ';
        name[n + 1] = 0;
        char* end = const_cast<char*>(print_text(name));
        *--end = 0;
        // A name ending in "/" is a directory entry: nothing is created and
        // the next header follows this one directly.
        if (*--end == '/') continue;

        if (query_attributes(name)) {
            print_text(overwrite_text);
            if (!ask_yes_no()) {
                seek_forward(state.archive, packed_size());
                continue;
            }
        }
        if (!create_file(name, &state.output)) error_exit(write_text);
        extract_data();

        set_file_time(state.output, header_word(HDR_TIME), header_word(HDR_DATE));
        close_file(state.output);
        if (state.crc != state.expected_crc) {
            delete_file(name);
            message_exit(crc_text);
        }
    }
    // The archive's end, or no to the notice's go-on prompt.
    terminate(0);
}
