// The CRC-16 of member data: the core's routine over tables built here,
// and on x86-64 with carry-less multiplies, long runs folded over four
// lanes first.
//
// The core's folded run (data/crc_slices.cpp) replaces 16 bytes X followed
// by 16 more by 16 bytes congruent to X * x^128 plus the next ones, two
// products that each wait on the last. Here four lanes of 16 bytes are
// folded 64 bytes on at once (X * x^512: its low half by x^575 mod G, its
// high half by x^511 mod G, in the same reflected order), so that the
// products of one lane do not wait on another's; at the end the lanes are
// folded into one another 16 bytes on, and the 16 bytes left go through
// the core's routine with the rest of the run. The extractor keeps the
// core's single lane, which is small and fast enough for its writes.
#include "archive/crc16.h"

#include <algorithm>

#include "data/crc_slices.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mksfx {

namespace {

struct Tables {
    CrcTables core;
    uint64_t fold4_low = 0, fold4_high = 0;  // x^575 and x^511 mod G
};

// x^n mod G in a 64-bit register of the reflected order: the CRC of the
// byte 1 (its first bit set) and (n - 23) / 8 zero bytes, at the top.
uint64_t power_mod(const uint16_t* bytewise, unsigned n) {
    uint16_t crc = bytewise[1];
    for (unsigned k = (n - 23) / 8; k != 0; --k) crc = static_cast<uint16_t>(bytewise[crc & 0xFF] ^ (crc >> 8));
    return static_cast<uint64_t>(crc) << 48;
}

const Tables& tables() {
    static const Tables* t = [] {
        static Tables built;
        uint16_t bytewise[256];
        fill_crc_table(bytewise);
        fill_crc_tables(&built.core, bytewise);
        built.fold4_low = power_mod(bytewise, 575);
        built.fold4_high = power_mod(bytewise, 511);
        return &built;
    }();
    return *t;
}

#if defined(__x86_64__)
// Folds the whole 64-byte blocks of [p, p + size), size >= 128, into 16
// bytes at *last that have the same CRC from 0 as the run from crc:
// returns the bytes folded.
__attribute__((target("pclmul,sse2"))) size_t fold_four(const Tables& t, uint16_t crc, const uint8_t* p, size_t size,
                                                          uint8_t* last) {
    const __m128i k = _mm_set_epi64x(static_cast<long long>(t.core.fold_high), static_cast<long long>(t.core.fold_low));
    const __m128i k4 = _mm_set_epi64x(static_cast<long long>(t.fold4_high), static_cast<long long>(t.fold4_low));
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    __m128i x = _mm_xor_si128(_mm_loadu_si128(q), _mm_cvtsi32_si128(crc));
    __m128i y = _mm_loadu_si128(q + 1), z = _mm_loadu_si128(q + 2), w = _mm_loadu_si128(q + 3);
    const size_t blocks = size / 64;
    for (size_t b = 1; b < blocks; ++b) {
        q += 4;
        x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k4, 0x00), _mm_clmulepi64_si128(x, k4, 0x11)),
                          _mm_loadu_si128(q));
        y = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(y, k4, 0x00), _mm_clmulepi64_si128(y, k4, 0x11)),
                          _mm_loadu_si128(q + 1));
        z = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(z, k4, 0x00), _mm_clmulepi64_si128(z, k4, 0x11)),
                          _mm_loadu_si128(q + 2));
        w = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(w, k4, 0x00), _mm_clmulepi64_si128(w, k4, 0x11)),
                          _mm_loadu_si128(q + 3));
    }
    x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), y);
    x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), z);
    x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
    return blocks * 64;
}
#endif

}  // namespace

uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc) {
    const Tables& t = tables();
#if defined(__x86_64__)
    if (t.core.clmul && size >= 128) {
        uint8_t last[16];
        const size_t folded = fold_four(t, crc, data, size, last);
        crc = crc_run(t.core, 0, last, 16);
        data += folded;
        size -= folded;
    }
#endif
    while (size > 0) {
        const uint16_t n = static_cast<uint16_t>(std::min<size_t>(size, 0x8000));
        crc = crc_run(t.core, crc, data, n);
        data += n;
        size -= n;
    }
    return crc;
}

}  // namespace mksfx
