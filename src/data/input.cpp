// Input reader: a compressed member's packed data, 16 KB at a time.
//
// Every fill is bounded by what is left of the member's packed size, so once
// the decoder has taken the member's last fill the archive handle stands at
// the next header. The count is taken off before the read and the read is
// not checked: past the end of the data (or after a short read) the buffer
// hands out its earlier bytes, which a sound stream only ever reaches with
// the bit reader's two bytes of look-ahead.
#include "data.h"

void fill_input() {
    uint32_t left = packed_size();
    uint16_t count = left >= INPUT_BUFFER_SIZE ? INPUT_BUFFER_SIZE : static_cast<uint16_t>(left);
    packed_size() = left - count;
    if (count != 0) read_file(sfx.archive, sfx.input_buffer, count);
    sfx.input_index = 0;
}
