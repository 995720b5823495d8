// The archive format's numbers, in one place for the extractor core, the
// builder and its reader. Freestanding: nothing but <stdint.h>, so that the
// 16-bit build takes it as it is. (The tests keep their own literal numbers
// as an independent check of these.)
#ifndef KIV_FORMAT_CONSTANTS_H
#define KIV_FORMAT_CONSTANTS_H

#include <stdint.h>

// ---------------------------------------------------------------------------
// Member header. Offsets count from the header size byte H, which gives the
// number of bytes after the checksum; the whole header takes H + 2 bytes.
//
//   0    1  H (0 ends the archive)      1   1  checksum of bytes 2 .. H+1
//   2    5  "-kv0-" / "-kv4-" / "-kv5-" / "-kv6-"
//   7    4  packed size                 11  4  original size
//   15   2  MS-DOS time                 17  2  MS-DOS date
//   19   1  attribute                   20  1  level (neither is used)
//   21   1  n, the name length          22  n  name
//   22+n 2  CRC-16 of the extracted bytes, then any further bytes
enum : uint16_t {
    HDR_SIZE = 0,
    HDR_CHECKSUM = 1,
    HDR_METHOD = 2,
    HDR_PACKED = 7,
    HDR_ORIGINAL = 11,
    HDR_TIME = 15,
    HDR_DATE = 17,
    HDR_ATTRIBUTE = 19,
    HDR_LEVEL = 20,
    HDR_NAME_LENGTH = 21,
    HDR_NAME = 22,
    METHOD_ID_LENGTH = 5,
    // The size byte counts at most 255 bytes: the 20 fixed ones from the
    // method on, the name and its 2-byte CRC.
    MAX_HEADER_COUNT = 255,
    MAX_NAME_LENGTH = MAX_HEADER_COUNT - (HDR_NAME - HDR_METHOD) - 2,
};

// ---------------------------------------------------------------------------
// Compressed stream of methods 4, 5 and 6.
enum : uint16_t {
    // Literal/length alphabet: bytes 0 to 255, then match lengths 3 to 256.
    LITERAL_SYMBOLS = 256,
    MIN_MATCH = 3,
    MAX_MATCH = 256,
    LITLEN_SYMBOLS = LITERAL_SYMBOLS + MAX_MATCH - MIN_MATCH + 1,  // 510
    LITLEN_COUNT_BITS = 9,
    // Length-of-lengths alphabet: zero runs (symbols 0 to 2), lengths 1 to
    // 16 (symbols 3 to 18).
    LENLEN_SYMBOLS = 19,
    LENLEN_COUNT_BITS = 5,
    MAX_POS_SYMBOLS = 17,
    // Codes decode from the 16 bits the bit reader always holds.
    MAX_CODE_BITS = 16,
};

// A block's symbol count is a 16-bit field, 0 standing for 65,536.
enum : uint32_t { MAX_BLOCK_SYMBOLS = 65536 };

// The literal/length symbol of a match length, and back.
constexpr uint16_t length_symbol(uint16_t length) { return static_cast<uint16_t>(length + LITERAL_SYMBOLS - MIN_MATCH); }
constexpr uint16_t symbol_length(uint16_t symbol) { return static_cast<uint16_t>(symbol - (LITERAL_SYMBOLS - MIN_MATCH)); }

// Position alphabet per method: symbol j > 1 is a position value of j bits,
// its leading 1 implied and its j - 1 lower bits sent after the code. Methods
// 4 and 5 reach 8,192 bytes back (symbols up to 13), method 6 the whole
// 64 KB window (up to 16); the table's count field grows with the alphabet.
constexpr uint16_t pos_symbols(uint16_t method) { return method == 6 ? 17 : 14; }
constexpr uint8_t pos_count_bits(uint16_t method) { return method == 6 ? 5 : 4; }
constexpr uint32_t max_distance(uint16_t method) { return method == 6 ? 65536u : 8192u; }

// ---------------------------------------------------------------------------
// Texts and fields that the builder and the hosts find by their bytes.
// (The MS-DOS stub's assembly keeps its own copy of each.)
//
// The stub's "Rename to " runs on into a 13-byte name field, which the
// builder fills with the file's own name (at most 12 bytes and a zero).
#define KIV_RENAME_TEXT "Rename to "
// The Linux stub's archive offset: the 4-byte field after this tag, which
// its build fills with the stripped stub's size.
#define KIV_OFFSET_TAG "KIVSFXOF"
// The base of the MS-DOS extractor's temporary files (KIVSFX$.000 and on),
// refused as a member name.
#define KIV_DOS_TEMP_BASE "KIVSFX$"
// The start of the temporary file's name on the hosts over Linux.
#define KIV_TEMP_PREFIX ".kivsfx-"
enum : uint16_t {
    RENAME_TEXT_LENGTH = sizeof KIV_RENAME_TEXT - 1,
    NAME_FIELD_SIZE = 13,
    OFFSET_TAG_LENGTH = sizeof KIV_OFFSET_TAG - 1,
    OFFSET_FIELD_SIZE = 4,
    TEMP_PREFIX_LENGTH = sizeof KIV_TEMP_PREFIX - 1,
};

#endif
