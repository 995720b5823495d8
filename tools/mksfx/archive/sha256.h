// SHA-256 (FIPS 180-4), fed in pieces: the digest by which mksfx knows the
// stubs of earlier releases (known_stubs.cpp). A digest that no one can
// match with other code, where a plain checksum could be matched on
// purpose by a stub made to be taken for one of them.
#ifndef MKSFX_ARCHIVE_SHA256_H
#define MKSFX_ARCHIVE_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace mksfx {

class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;
    Sha256();
    void add(const uint8_t* data, size_t size);
    Digest finish();  // once; the object is spent after it

private:
    void block(const uint8_t* p);
    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buffer_{};
    size_t held_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace mksfx

#endif
