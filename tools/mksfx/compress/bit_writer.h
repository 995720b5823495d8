// The bit writer of compressed streams. The compressor writes every code
// and extra field through it, and the tests build their hand-made streams
// on it.
#ifndef MKSFX_COMPRESS_BIT_WRITER_H
#define MKSFX_COMPRESS_BIT_WRITER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"

namespace mksfx {

// MSB-first bit writer: the first bit written is bit 7 of the first byte.
// Bits gather at the top of a 64-bit word, and every put stores the whole
// word, big-endian, at the end of the bytes and then moves on by the bytes
// it made whole: no branch on how many bits wait, which is as good as
// random. The storage is grown by doubling, always eight bytes ahead of
// the last whole byte.
class BitWriter {
public:
    // The low `bits` bits of value (0 to 32), highest first.
    void put(uint32_t value, unsigned bits) {
        if (bits < 32) value &= (1u << bits) - 1;
        // At most 7 bits wait between calls: 7 + 32 fit the word.
        word_ |= (uint64_t(value) << (32 - bits)) << (32 - pending_);
        pending_ += bits;
        flush();
    }
    // The low `bits` bits of value (0 to 56), highest first, the bits
    // above them zero: a literal/length code, a position code and extra
    // bits in one go.
    void put_wide(uint64_t value, unsigned bits) {
        word_ |= ((value << (63 - bits)) << 1) >> pending_;
        pending_ += bits;
        flush();
    }
    // A run of puts with the writer's state in locals, for a loop over
    // many symbols: stores through the bytes could alias the writer's own
    // fields, which would have them read and written again at every put.
    // Made by run(bits), with room for `bits` more bits; each put_wide of
    // at most 56 bits; the writer takes the state back by end(run).
    struct Run {
        uint8_t* at;
        uint64_t word;
        unsigned pending;
        __attribute__((always_inline)) void put_wide(uint64_t value, unsigned bits) {
            word |= ((value << (63 - bits)) << 1) >> pending;
            pending += bits;
            store_word(at, word);
            at += pending >> 3;
            word <<= pending & ~7u;
            pending &= 7;
        }
    };
    Run run(size_t bits) {
        reserve(bits);
        return {bytes_.data() + used_, word_, pending_};
    }
    void end(const Run& r) {
        used_ = static_cast<size_t>(r.at - bytes_.data());
        word_ = r.word;
        pending_ = r.pending;
    }
    // `count` one bits.
    void put_ones(unsigned count) {
        for (; count >= 16; count -= 16) put(0xFFFF, 16);
        put((1u << count) - 1, count);
    }
    // Makes room for `bits` more bits, so that the puts that follow do not
    // grow the storage one doubling at a time.
    void reserve(size_t bits) {
        const size_t need = used_ + bits / 8 + 16;
        if (need > bytes_.size()) bytes_.resize(std::max(need, 2 * bytes_.size()));
    }
    // Pads the last byte with zero bits and returns the stream.
    Bytes finish() {
        bytes_.resize(used_);
        if (pending_ > 0) bytes_.push_back(static_cast<uint8_t>(word_ >> 56));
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
    // writer, joined in order. With out, the whole bytes are taken into it
    // as they come, so that this writer holds no more than a piece of them.
    void append(const BitWriter& other, Bytes* out = nullptr) {
        enum : size_t { PIECE = 1u << 16 };
        for (size_t from = 0; from < other.used_; from += PIECE) {
            append_bytes(other.bytes_.data() + from, std::min<size_t>(PIECE, other.used_ - from));
            if (out) take(out);
        }
        if (other.pending_ > 0) put(static_cast<uint32_t>(other.word_ >> (64 - other.pending_)), other.pending_);
    }

private:
    // n whole bytes.
    void append_bytes(const uint8_t* at, size_t n) {
        if (pending_ == 0) {
            // Whole bytes on whole bytes: a copy.
            reserve(n * 8);
            std::memcpy(bytes_.data() + used_, at, n);
            used_ += n;
        } else {
            size_t i = 0;
            for (; i + 4 <= n; i += 4)
                put(uint32_t(at[i]) << 24 | uint32_t(at[i + 1]) << 16 | uint32_t(at[i + 2]) << 8 | at[i + 3], 32);
            for (; i < n; ++i) put(at[i], 8);
        }
    }

    // The 8 bytes of word at at, highest first: the pending bits go out in
    // the order they are read, and the bytes past them are overwritten
    // later.
    __attribute__((always_inline)) static void store_word(uint8_t* at, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const uint64_t big = __builtin_bswap64(word);
        std::memcpy(at, &big, 8);
#else
        for (int k = 0; k < 8; ++k) at[k] = static_cast<uint8_t>(word >> (56 - 8 * k));
#endif
    }

    // Stores the word after the whole bytes and keeps the bits of the byte
    // not yet whole at its top.
    __attribute__((always_inline)) void flush() {
        if (used_ + 8 > bytes_.size()) bytes_.resize(bytes_.size() < 64 ? 64 : 2 * bytes_.size());
        uint8_t* const at = bytes_.data() + used_;
        store_word(at, word_);
        used_ += pending_ >> 3;
        word_ <<= pending_ & ~7u;
        pending_ &= 7;
    }

    Bytes bytes_;  // the bytes written are the first used_; eight after them may be overwritten
    size_t used_ = 0;
    size_t taken_ = 0;      // bytes handed over by take
    uint64_t word_ = 0;     // the pending bits, at the top
    unsigned pending_ = 0;  // how many (0 to 7 between calls)
};

}  // namespace mksfx

#endif
