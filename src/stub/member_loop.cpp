// The member loop: one pass per member, from the first header to the zero
// byte (or the end of the file) that closes the archive. Every way out ends
// the program.
#include "data/data.h"
#include "decode/decode.h"
#include "stub/stub.h"

static void extract_data() {
    state.crc = 0;
    state.overrun = 0;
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

        // The whole counted name is printed, then one blank. A control byte
        // (a zero byte included) goes out as "?": raw, it would reach the
        // terminal as a command (an escape sequence, a CR that overprints the
        // line) or cut the name that is shown off from the one created.
        uint8_t control = 0;  // '?' once a control byte has been seen
        for (uint8_t i = 0; i < n; ++i) {
            uint8_t c = static_cast<uint8_t>(name[i]);
            if (c < 0x20 || c == 0x7F) control = c = '?';
            put_char(c);
        }
        put_char(' ');
        // A name ending in "/" is a directory entry: nothing is created and
        // the next header follows this one directly. (For the empty name the
        // byte before it is the name length, 0.)
        if (name[n - 1] == '/') continue;
        // A name with a control byte in it is refused like one that leaves
        // the current directory: no prompt, nothing created.
        if (control) error_exit(write_text);

        bool replace = query_attributes(name);
        if (replace) {
            print_text(overwrite_text);
            if (!ask_yes_no()) {
                seek_forward(state.archive, packed_size());
                continue;
            }
        }
        // The member is written to a file of its own and takes its name only
        // once its CRC matched and its time is set. Until then a file of
        // that name keeps its bytes, and every way the run ends (a message,
        // an interrupt) removes the new file: none of them needs more here.
        if (!create_file(name, replace, &state.output)) error_exit(write_text);
        extract_data();

        set_file_time(state.output, header_word(HDR_TIME), header_word(HDR_DATE));
        if (state.crc != state.expected_crc || state.overrun) message_exit(crc_text);
        if (!commit_file()) error_exit(write_text);
    }
    // The archive's end, or no to the notice's go-on prompt.
    terminate(0);
}
