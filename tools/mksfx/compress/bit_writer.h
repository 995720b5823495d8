// The bit writer of compressed streams. The compressor writes every code
// and extra field through it, and the tests build their hand-made streams
// on it.
#ifndef MKSFX_COMPRESS_BIT_WRITER_H
#define MKSFX_COMPRESS_BIT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>

#include "archive/bytes.h"

namespace mksfx {

// MSB-first bit writer: the first bit written is bit 7 of the first byte.
// Bits gather in a 64-bit word and leave it four bytes at a time, so a put
// costs a shift and an or, not a loop over its bits; the bytes go into
// storage grown by doubling ahead of them, not one resize per flush.
class BitWriter {
public:
    // The low `bits` bits of value (0 to 32), highest first.
    void put(uint32_t value, unsigned bits) {
        if (bits < 32) value &= (1u << bits) - 1;
        // At most 31 bits wait between calls, so 31 + 32 fit the word.
        word_ = (word_ << bits) | value;
        pending_ += bits;
        if (pending_ >= 32) flush_four();
    }
    // `count` one bits.
    void put_ones(unsigned count) {
        for (; count >= 16; count -= 16) put(0xFFFF, 16);
        put((1u << count) - 1, count);
    }
    // Pads the last byte with zero bits and returns the stream.
    Bytes finish() {
        bytes_.resize(used_);
        for (; pending_ >= 8; pending_ -= 8) bytes_.push_back(static_cast<uint8_t>(word_ >> (pending_ - 8)));
        if (pending_ > 0) bytes_.push_back(static_cast<uint8_t>(word_ << (8 - pending_)));
        pending_ = 0;
        word_ = 0;
        used_ = bytes_.size();
        return bytes_;
    }
    // Appends the whole bytes written so far to *out and drops them, so that
    // a long stream can leave as it is made; the bits of a byte not yet
    // whole stay.
    void take(Bytes* out) {
        out->insert(out->end(), bytes_.begin(), bytes_.begin() + static_cast<long>(used_));
        taken_ += used_;
        used_ = 0;
    }
    size_t bit_count() const { return (taken_ + used_) * 8 + pending_; }
    // Appends every bit that other holds (none of them taken), as if they
    // had been put here: a stream made in parts, each part in its own
    // writer, joined in order.
    void append(const BitWriter& other) {
        const uint8_t* at = other.bytes_.data();
        size_t n = other.used_;  // a multiple of four
        if (pending_ == 0) {
            // Whole bytes on whole bytes: a copy.
            if (used_ + n > bytes_.size()) bytes_.resize(std::max(used_ + n, 2 * bytes_.size()));
            if (n > 0) std::memcpy(bytes_.data() + used_, at, n);
            used_ += n;
        } else {
            for (size_t i = 0; i < n; i += 4)
                put(uint32_t(at[i]) << 24 | uint32_t(at[i + 1]) << 16 | uint32_t(at[i + 2]) << 8 | at[i + 3], 32);
        }
        put(static_cast<uint32_t>(other.word_), other.pending_);
    }

private:
    // The oldest 32 pending bits, as four bytes.
    void flush_four() {
        pending_ -= 32;
        uint32_t out = static_cast<uint32_t>(word_ >> pending_);
        if (used_ + 4 > bytes_.size()) bytes_.resize(bytes_.size() < 64 ? 64 : 2 * bytes_.size());
        uint8_t* at = bytes_.data() + used_;
        at[0] = static_cast<uint8_t>(out >> 24);
        at[1] = static_cast<uint8_t>(out >> 16);
        at[2] = static_cast<uint8_t>(out >> 8);
        at[3] = static_cast<uint8_t>(out);
        used_ += 4;
    }

    Bytes bytes_;       // the bytes written are the first used_
    size_t used_ = 0;
    size_t taken_ = 0;  // bytes handed over by take
    uint64_t word_ = 0;     // the pending bits, right-aligned
    unsigned pending_ = 0;  // how many (0 to 31 between calls)
};

}  // namespace mksfx

#endif
