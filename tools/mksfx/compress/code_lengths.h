// Prefix codes for the compressed stream: code lengths limited to a maximum
// (the extractor decodes codes of at most 16 bits from the 16 bits its bit
// reader holds), and the canonical codes that both sides derive from them.
#ifndef MKSFX_COMPRESS_CODE_LENGTHS_H
#define MKSFX_COMPRESS_CODE_LENGTHS_H

#include <cstddef>
#include <cstdint>

namespace mksfx {

// Optimal code lengths of at most max_bits for the n frequencies: the
// lengths that minimise the sum of frequency times length under that
// limit. Huffman's lengths when none exceeds it, as for most codes;
// otherwise package-merge's. Symbols of frequency 0 get length 0. With one
// used symbol it gets length 1 (a caller that can send a single-symbol
// table does so instead). max_bits must allow the used symbols:
// 2^max_bits >= used.
void limited_code_lengths(const uint32_t* freq, size_t n, unsigned max_bits, uint8_t* lengths);

// Canonical codes from lengths: shortest codes first, and within one length
// in symbol order, each the previous code plus one. codes[s] holds the code
// of lengths[s] bits, right-aligned, to be sent highest bit first.
void canonical_codes(const uint8_t* lengths, size_t n, uint16_t* codes);

}  // namespace mksfx

#endif
