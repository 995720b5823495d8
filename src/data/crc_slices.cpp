// CRC-16 over whole runs, for the flat hosts and mksfx, by tables passed in.
//
// The byte-wise update takes one table read per byte, each depending on the
// last: once the decoder is fast, that chain is a good share of the run.
//
// Slicing by sixteen breaks it. Table k holds the CRC of byte i followed by
// k zero bytes, so sixteen bytes fold in as sixteen table reads XORed
// together, byte j of them (followed by 15 - j more) through table 15 - j.
// The running CRC, 16 bits, reaches only the first two bytes: only their
// two reads wait for the CRC of the sixteen bytes before, and the other
// fourteen run ahead. Table 0 is the byte-wise table itself; the sixteen
// take 8 KB.
//
// Where the processor multiplies without carries (x86-64's PCLMULQDQ), the
// run is folded 16 bytes at a time instead. The CRC is the message M(x)
// times x^16 modulo the generator, and it changes only by multiples of the
// generator, so 16 bytes X followed by 16 more bytes N may be replaced by
// any 16 bytes congruent to X * x^128 + N. In the reflected order of this
// CRC (a register's bit i is the message's bit i, the first one the highest
// power), X's low half L stands for L(x) * x^64 and its high half H for H(x),
// and a carry-less product of two 64-bit halves comes out one power short.
// So X * x^128 is congruent to L times (x^191 mod G) plus H times (x^127 mod
// G), each multiplied by the processor: two products and two XORs per 16
// bytes. The last 16 bytes so folded go through the tables. The constants
// are CRCs themselves: x^n mod G is the CRC of a 1 bit followed by n - 16
// zero bits, which fill_crc_tables takes from the byte-wise table.
#include "data/crc_slices.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// The byte-wise update by table 0, the byte-wise table itself.
inline uint16_t crc_byte(const CrcTables& t, uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>(t.slice[0][(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

uint16_t crc_sliced(const CrcTables& tables, uint16_t crc, const uint8_t* p, uint16_t count) {
    const uint16_t(*t)[256] = tables.slice;
    for (; count >= 16; count = static_cast<uint16_t>(count - 16), p += 16) {
        uint64_t a, b;
        __builtin_memcpy(&a, p, 8);
        __builtin_memcpy(&b, p + 8, 8);
        uint16_t ahead = static_cast<uint16_t>(
            t[13][(a >> 16) & 0xFF] ^ t[12][(a >> 24) & 0xFF] ^ t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^
            t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^ t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^
            t[4][(b >> 24) & 0xFF] ^ t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^
            t[0][b >> 56]);
        crc = static_cast<uint16_t>(t[15][(a ^ crc) & 0xFF] ^ t[14][((a >> 8) ^ (crc >> 8)) & 0xFF] ^ ahead);
    }
    while (count-- != 0) crc = crc_byte(tables, crc, *p++);
    return crc;
}

#if defined(__x86_64__)
// x^n mod G in a 64-bit register of the reflected order: the CRC of the
// byte 1 (its first bit set) and (n - 23) / 8 zero bytes, at the top.
uint64_t power_mod(const CrcTables& t, uint16_t n) {
    uint16_t crc = crc_byte(t, 0, 1);
    for (uint16_t k = static_cast<uint16_t>((n - 23) / 8); k != 0; --k) crc = crc_byte(t, crc, 0);
    return static_cast<uint64_t>(crc) << 48;
}

__attribute__((target("pclmul,sse2"))) uint16_t crc_folded(const CrcTables& t, uint16_t crc, const uint8_t* p,
                                                             uint16_t count) {
    const __m128i k = _mm_set_epi64x(static_cast<long long>(t.fold_high), static_cast<long long>(t.fold_low));
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(crc));
    for (p += 16, count = static_cast<uint16_t>(count - 16); count >= 16;
         p += 16, count = static_cast<uint16_t>(count - 16)) {
        __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
        __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
        x = _mm_xor_si128(_mm_xor_si128(low, high), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
    return crc_sliced(t, crc_sliced(t, 0, last, 16), p, count);
}
#endif

}  // namespace

void fill_crc_tables(CrcTables* t, const uint16_t* bytewise) {
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t value = bytewise[i];
        t->slice[0][i] = value;
        for (uint8_t k = 1; k < 16; ++k) {
            value = static_cast<uint16_t>(bytewise[value & 0xFF] ^ (value >> 8));
            t->slice[k][i] = value;
        }
    }
#if defined(__x86_64__)
    unsigned a, b, c, d;
    t->clmul = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL);
    t->fold_low = power_mod(*t, 191);
    t->fold_high = power_mod(*t, 127);
#endif
}

uint16_t crc_run(const CrcTables& t, uint16_t crc, const uint8_t* p, uint16_t count) {
#if defined(__x86_64__)
    if (t.clmul && count >= 64) return crc_folded(t, crc, p, count);
#endif
    return crc_sliced(t, crc, p, count);
}
