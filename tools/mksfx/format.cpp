/*
 * Turns member headers into bytes, computes a table-driven CRC-16, patches a name into a stub and
 * packs bits. encode takes the crc field as given rather than calling crc16, and set_name_field
 * relies on find_name_field for both the offset and the room.
 */
#include "format.h"

#include <algorithm>

namespace mksfx {

uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc) {
    static const auto table = [] {
        std::vector<uint16_t> t(256);
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t v = static_cast<uint16_t>(i);
            for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
            t[i] = v;
        }
        return t;
    }();
    // With no final xor, a result passed back in as crc continues the sum over the next piece.
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

static void put_le(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes MemberHeader::encode() const {
    Bytes body;  // from the method identifier on
    for (size_t i = 0; i < 5; ++i) body.push_back(i < method_id.size() ? static_cast<uint8_t>(method_id[i]) : 0);
    put_le(body, packed_size, 4);
    put_le(body, original_size, 4);
    put_le(body, time, 2);
    put_le(body, date, 2);
    body.push_back(attribute);
    body.push_back(level);
    body.push_back(static_cast<uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    put_le(body, crc, 2);
    body.insert(body.end(), extra.begin(), extra.end());

    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    Bytes out;
    // The fixed fields take 22 bytes, so the name "a.txt" without extra gives 27.
    out.push_back(static_cast<uint8_t>(size_override >= 0 ? size_override : body.size()));
    out.push_back(static_cast<uint8_t>(checksum_override >= 0 ? checksum_override : sum));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

long find_name_field(const Bytes& stub) {
    static const char marker[] = "Rename to ";
    const size_t m = sizeof marker - 1;
    // Requiring 13 bytes after the marker keeps a 12-byte name and its zero inside the stub.
    for (size_t i = 0; i + m + 13 <= stub.size(); ++i)
        if (std::equal(marker, marker + m, stub.begin() + static_cast<long>(i))) return static_cast<long>(i + m);
    return -1;
}

bool set_name_field(Bytes& stub, const std::string& name) {
    long at = find_name_field(stub);
    if (at < 0 || name.size() > 12) return false;
    std::copy(name.begin(), name.end(), stub.begin() + at);
    stub[static_cast<size_t>(at) + name.size()] = 0;
    return true;
}

void BitWriter::put(uint32_t value, unsigned bits) {
    while (bits-- > 0) {
        // New bytes start as zero and bits are only ORed in, so put(5, 3) on an empty writer
        // leaves 0xA0.
        if (used_ == 8) {
            bytes_.push_back(0);
            used_ = 0;
        }
        if ((value >> bits) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        ++used_;
    }
}

void BitWriter::put_ones(unsigned count) {
    while (count-- > 0) put(1, 1);
}

Bytes BitWriter::finish() {
    // Marks the last byte full: a later put starts a new byte, and bit_count now includes the
    // padding.
    used_ = 8;
    return bytes_;
}

}  // namespace mksfx
