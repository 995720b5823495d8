// The member CRC by the extractor core's own routine, over tables built
// once from its byte-wise table. The tables are static, not allocated:
// crc16 also runs inside the core's callbacks, where nothing may throw.
#include "archive/crc16.h"

#include <algorithm>

#include "data/crc_slices.h"

namespace mksfx {

namespace {

const CrcTables& tables() {
    static const CrcTables* t = [] {
        static CrcTables built;
        uint16_t bytewise[256];
        fill_crc_table(bytewise);
        fill_crc_tables(&built, bytewise);
        return &built;
    }();
    return *t;
}

}  // namespace

uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc) {
    const CrcTables& t = tables();
    // The routine counts in 16 bits, as the core does.
    while (size > 0) {
        const uint16_t n = static_cast<uint16_t>(std::min<size_t>(size, 0x8000));
        crc = crc_run(t, crc, data, n);
        data += n;
        size -= n;
    }
    return crc;
}

}  // namespace mksfx
