// Start-up and self-location.
//
// The archive follows the stub directly, at a fixed offset: the stub's own
// size. To read it the program must open its own file, and a real-mode
// program does not know its name for sure. Up to three places are tried, and
// the first file that opens wins: the host's own record of the program path
// (MS-DOS 3 and later), the name the builder wrote into the name field (looked
// up in the current directory), and the place where MS-DOS 2 leaves the path.
#include "data/data.h"
#include "stub/stub.h"

void stub_main() {
    print_text(banner_text);
    uint8_t version = get_version();
    if (version >= 3) {
        if (const char* path = program_path()) open_self(path);
    }
    open_self(name_field());
    if (version == 2) {
        if (const char* path = version2_path()) open_self(path);
    }
    message_exit(rename_text);
}

// Once a file opens there is no way back to the other attempts: a failed seek
// is a broken file, not a reason to try the next place.
void open_self(const char* path) {
    if (!open_read(path, &state.archive)) return;
    if (!seek_start(state.archive, archive_offset())) broken_exit();
    build_crc_table();
    run_member_loop();
}
