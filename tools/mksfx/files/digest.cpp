#include "files/digest.h"

#include <algorithm>
#include <cstring>

namespace mksfx {

namespace {

// The eight bytes at p, the first lowest.
uint64_t word_at(const uint8_t* p) {
    uint64_t word = 0;
    for (int k = 0; k < 8; ++k) word |= uint64_t(p[k]) << (8 * k);
    return word;
}

}  // namespace

void Digest::block(const uint8_t* p) {
    for (unsigned k = 0; k < LANES; ++k) lanes_[k] = mix(lanes_[k], word_at(p + 8 * k));
}

void Digest::add(const uint8_t* data, size_t size) {
    if (fill_ != 0) {
        const size_t n = std::min<size_t>(size, BLOCK - fill_);
        std::memcpy(pending_ + fill_, data, n);
        fill_ += static_cast<unsigned>(n), data += n, size -= n;
        if (fill_ < BLOCK) return;
        block(pending_);
        fill_ = 0;
    }
    for (; size >= BLOCK; size -= BLOCK, data += BLOCK) block(data);
    std::memcpy(pending_, data, size);
    fill_ = static_cast<unsigned>(size);
}

uint64_t Digest::value() const {
    // The lanes in order, then the bytes of a block not yet whole (zeros
    // after them) and their count.
    uint64_t hash = 0;
    for (unsigned k = 0; k < LANES; ++k) hash = mix(hash, lanes_[k]);
    uint8_t tail[BLOCK] = {};
    std::memcpy(tail, pending_, fill_);
    for (unsigned k = 0; k < LANES; ++k) hash = mix(hash, word_at(tail + 8 * k));
    return mix(hash, fill_);
}

}  // namespace mksfx
