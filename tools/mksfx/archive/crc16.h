// The CRC-16 of member data, as member headers record it.
#ifndef MKSFX_ARCHIVE_CRC16_H
#define MKSFX_ARCHIVE_CRC16_H

#include <cstddef>
#include <cstdint>

#include "bytes.h"

namespace mksfx {

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final xor.
uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc = 0);
inline uint16_t crc16(const Bytes& data) { return crc16(data.data(), data.size()); }

}  // namespace mksfx

#endif
