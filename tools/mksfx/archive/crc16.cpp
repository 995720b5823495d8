#include "archive/crc16.h"

#include <array>

namespace mksfx {

// Eight bytes at a time: table k holds the CRC of a byte followed by k
// zero bytes, so the eight lookups of a word are independent of each other
// and the loop is not held up by one lookup waiting for the last. The
// tables are static, not allocated: crc16 also runs inside the extractor
// core's callbacks, where nothing may throw.
uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc) {
    static const auto tables = [] {
        std::array<uint16_t, 8 * 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t v = static_cast<uint16_t>(i);
            for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
            t[i] = v;
        }
        for (unsigned k = 1; k < 8; ++k)
            for (unsigned i = 0; i < 256; ++i) {
                uint16_t v = t[(k - 1) * 256 + i];
                t[k * 256 + i] = static_cast<uint16_t>(t[v & 0xFF] ^ (v >> 8));
            }
        return t;
    }();
    const uint16_t* t = tables.data();
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint32_t x = crc ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8);
        crc = static_cast<uint16_t>(t[7 * 256 + (x & 0xFF)] ^ t[6 * 256 + (x >> 8 & 0xFF)] ^ t[5 * 256 + data[i + 2]] ^
                                    t[4 * 256 + data[i + 3]] ^ t[3 * 256 + data[i + 4]] ^ t[2 * 256 + data[i + 5]] ^
                                    t[256 + data[i + 6]] ^ t[data[i + 7]]);
    }
    for (; i < size; ++i) crc = static_cast<uint16_t>(t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

}  // namespace mksfx
