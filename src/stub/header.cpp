// Member header.
//
//   offset  size  field
//   0       1     H: bytes after the checksum (0 ends the archive)
//   1       1     checksum: sum of bytes 2 .. H+1, modulo 256
//   2       5     "-kv0-", "-kv4-", "-kv5-" or "-kv6-"
//   7       4     packed size        11  4  original size
//   15      2     MS-DOS time        17  2  MS-DOS date
//   19      1     attribute          20  1  level (neither is used)
//   21      1     n: name length     22  n  name
//   22+n    2     CRC-16 of the extracted bytes, then any further bytes
//
// Nothing delivered where a header would begin is the archive's end, as a
// zero byte is: an archive may stop right after its last member. A header
// cut short after its size byte is a bad header: the bytes it lacks would
// be the previous header's, left in the buffer, and a checksum over them
// passes about once in 256 cuts.
#include "stub/stub.h"

static const char method_prefix[] = "-kv";

HeaderOutcome read_member_header() {
    uint8_t* h = state.header;
    h[HDR_SIZE] = 0;
    read_file(state.archive, h, 1);
    uint8_t size = h[HDR_SIZE];
    if (size == 0) return END_OF_ARCHIVE;
    uint16_t rest = static_cast<uint16_t>(size + 1);
    if (read_file(state.archive, h + HDR_CHECKSUM, rest) != rest) return BAD_HEADER;

    uint8_t sum = h[HDR_CHECKSUM];
    for (uint8_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum - h[HDR_METHOD + i]);
    if (sum != 0) return BAD_HEADER;

    for (uint8_t i = 0; i < 3; ++i)
        if (h[HDR_METHOD + i] != static_cast<uint8_t>(method_prefix[i])) return BAD_HEADER;
    uint8_t digit = h[HDR_METHOD + 3];
    if (h[HDR_METHOD + 4] != '-') return BAD_HEADER;
    if (digit != '0' && (digit < '4' || digit > '6')) return BAD_HEADER;

    // The name and its CRC must lie inside the counted bytes; otherwise they
    // would be taken from stale buffer bytes, or from beyond the buffer.
    uint8_t n = h[HDR_NAME_LENGTH];
    if (size < HDR_NAME || n > size - HDR_NAME) return BAD_HEADER;

    state.method = static_cast<uint16_t>(digit - '0');
    state.expected_crc = header_word(HDR_NAME + n);
    h[HDR_NAME + n] = 0;
    return GOOD_HEADER;
}
