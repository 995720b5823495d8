#include "files/digest.h"

namespace mksfx {

void Digest::add(const uint8_t* data, size_t size) {
    auto push = [this](uint8_t b) {
        pending_ |= uint64_t(b) << (8 * fill_);
        if (++fill_ == 8) {
            mix(pending_);
            pending_ = 0;
            fill_ = 0;
        }
    };
    for (; size > 0 && fill_ != 0; --size) push(*data++);
    for (; size >= 8; size -= 8, data += 8) {
        uint64_t word = 0;
        for (int k = 0; k < 8; ++k) word |= uint64_t(data[k]) << (8 * k);
        mix(word);
    }
    for (; size > 0; --size) push(*data++);
}

uint64_t Digest::value() const {
    Digest d = *this;
    d.mix(pending_ ^ (uint64_t(fill_) << 61));
    return d.hash_;
}

}  // namespace mksfx
