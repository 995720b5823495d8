// The archive format as the builder writes it: member headers, CRC-16 and an
// MSB-first bit writer for compressed streams. Tests build their hand-made
// archives and streams on the same pieces.
#ifndef MKSFX_FORMAT_H
#define MKSFX_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mksfx {

using Bytes = std::vector<uint8_t>;

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final xor.
uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc = 0);
inline uint16_t crc16(const Bytes& data) { return crc16(data.data(), data.size()); }

// Every field of a member header. encode() writes exactly these values, so a
// caller can make any header, sound or not, and fix() fills the derived ones.
struct MemberHeader {
    std::string method_id = "-kv0-";  // 5 bytes
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
    uint16_t time = 0;  // MS-DOS packed: hours 15-11, minutes 10-5, seconds/2 4-0
    uint16_t date = 0;  // MS-DOS packed: years since 1980 15-9, month 8-5, day 4-0
    uint8_t attribute = 0x20;
    uint8_t level = 0;
    std::string name;
    uint16_t crc = 0;
    Bytes extra;  // further bytes after the CRC, counted in the checksum

    // Header size byte H (bytes after the checksum) and checksum as they follow
    // from the fields; encode() uses them unless overridden.
    int size_override = -1;
    int checksum_override = -1;

    Bytes encode() const;
};

// The 13-byte name field follows the first "Rename to " in a stub file.
// Returns its offset, or -1 when the file has none.
long find_name_field(const Bytes& stub);
// Writes name (at most 12 bytes) and a zero into the field. False when the
// stub has no field or the name does not fit.
bool set_name_field(Bytes& stub, const std::string& name);

inline std::string method_id(int method) { return "-kv" + std::to_string(method) + "-"; }

// MSB-first bit writer: the first bit written is bit 7 of the first byte.
class BitWriter {
public:
    void put(uint32_t value, unsigned bits);  // the low `bits` bits of value, highest first
    void put_ones(unsigned count);
    // Pads the last byte with zero bits and returns the stream.
    Bytes finish();
    size_t bit_count() const { return bytes_.size() * 8 - (8 - used_) % 8; }

private:
    Bytes bytes_;
    unsigned used_ = 8;  // bits used in the last byte (8: a new byte is needed)
};

}  // namespace mksfx

#endif
