// A digest of the bytes an input gave, to compare its two passes by.
#ifndef MKSFX_FILES_DIGEST_H
#define MKSFX_FILES_DIGEST_H

#include <cstddef>
#include <cstdint>

namespace mksfx {

// A 64-bit digest of a stream of bytes, the same however the stream is cut
// into pieces: enough to tell that a file read twice gave other bytes the
// second time. The words of each 32 bytes go to four lanes of their own,
// which do not wait on one another: one lane's multiply after another's
// took a step per word as long as the multiply.
class Digest {
public:
    void add(const uint8_t* data, size_t size);
    uint64_t value() const;

private:
    enum : unsigned { LANES = 4, BLOCK = 8 * LANES };
    static uint64_t mix(uint64_t hash, uint64_t word) {
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        return hash ^ (hash >> 29);
    }
    void block(const uint8_t* p);
    uint64_t lanes_[LANES] = {1, 2, 3, 4};
    uint8_t pending_[BLOCK] = {};  // bytes not yet a whole block
    unsigned fill_ = 0;
};

}  // namespace mksfx

#endif
