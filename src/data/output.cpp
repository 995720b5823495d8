// Output writer, stored copy and CRC-16.
#include "core/messages.h"
#include "data/crc_slices.h"
#include "data/data.h"
#if KIV_FAST
#include "data/crc_fast.h"
#endif

void build_crc_table() {
    fill_crc_table(state.crc_table);
#if KIV_FAST
    build_crc_slices();
#endif
}

// A short write to a file (a full disk, a size limit) ends the run; the
// partial file is the host's pending output file, which the exit removes.
// Short writes to standard output are not our concern.
void write_out(uint16_t start, uint16_t count) {
    if (count == 0) return;
    uint16_t written = write_window(state.output, start, count);
    bool to_file = state.output != STDOUT_HANDLE;
    if (written != count && to_file) error_exit(write_text);
#if KIV_FAST
    state.crc = crc_block(state.crc, window_at(start), count);
#else
    uint16_t crc = state.crc;
    const window_byte* p = window_at(start);
    do crc = crc_update(crc, *p++);
    while (--count != 0);
    state.crc = crc;
#endif
    if (to_file) put_char('.');
}

// A stored member is read by its original size (its packed size only serves
// to skip it) in chunks of 65,280 bytes staged at the window's start: one
// read, one write and one dot per chunk. An archive that ends before the
// original size is a broken file: the bytes missing are not there to write.
void copy_stored() {
    for (;;) {
        uint16_t chunk = take_part(original_size(), STORED_CHUNK);
        if (chunk == 0) return;
        if (read_window(state.archive, 0, chunk) != chunk) broken_exit();
        write_out(0, chunk);
    }
}
