// A digest of the bytes an input gave, to compare its two passes by.
#ifndef MKSFX_FILES_DIGEST_H
#define MKSFX_FILES_DIGEST_H

#include <cstddef>
#include <cstdint>

namespace mksfx {

// A 64-bit digest of a stream of bytes, the same however the stream is cut
// into pieces: enough to tell that a file read twice gave other bytes the
// second time.
class Digest {
public:
    void add(const uint8_t* data, size_t size);
    uint64_t value() const;

private:
    void mix(uint64_t word) {
        hash_ = (hash_ ^ word) * 0x9E3779B97F4A7C15ull;
        hash_ ^= hash_ >> 29;
    }
    uint64_t hash_ = 0;
    uint64_t pending_ = 0;  // bytes not yet a whole word
    unsigned fill_ = 0;
};

}  // namespace mksfx

#endif
