// Input reader: a compressed member's packed data, 16 KB at a time.
//
// Every fill is bounded by what is left of the member's packed size, so once
// the decoder has taken the member's last fill the archive handle stands at
// the next header. Past the end of the data the buffer hands out its earlier
// bytes, which a sound stream only ever reaches with the bit reader's two
// bytes of look-ahead; those fills ask for nothing. A fill that asks for
// bytes and gets fewer means the archive ends inside the packed data: the
// member is broken, whatever the decoder would have made of the rest.
#include "core/messages.h"
#include "data/data.h"

uint16_t take_part(unaligned_u32& left, uint16_t most) {
    uint32_t size = left;
    uint16_t part = size >= most ? most : static_cast<uint16_t>(size);
    left = size - part;
    return part;
}

void fill_input() {
    uint16_t count = take_part(packed_size(), INPUT_BUFFER_SIZE);
    if (count != 0 && read_file(state.archive, state.input_buffer, count) != count) broken_exit();
    state.input_index = 0;
}
