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

// Code lengths of at most max_bits for a code whose lengths are themselves
// sent, each used symbol's length L costing cost[L] bits in the header
// (cost has max_bits + 1 entries; cost[0] is not read): the lengths that
// minimise the sum of frequency times length plus cost[length] over the
// used symbols. Symbols of frequency 0 get length 0; with one used symbol
// it gets length 1. The code may leave part of the code space unused when
// that is cheaper. max_bits must allow the used symbols: 2^max_bits >= used.
// With near, each used symbol's length stays within `below` shorter and
// `above` longer than near's lengths, sorted (lengths of a code of the
// same symbols, such as Huffman's), for a fraction of the work.
void costed_code_lengths(const uint32_t* freq, size_t n, unsigned max_bits, const uint32_t* cost, uint8_t* lengths,
                         const uint8_t* near = nullptr, unsigned below = 0, unsigned above = 0);

// Canonical codes from lengths: shortest codes first, and within one length
// in symbol order, each the previous code plus one. codes[s] holds the code
// of lengths[s] bits, right-aligned, to be sent highest bit first.
void canonical_codes(const uint8_t* lengths, size_t n, uint16_t* codes);

}  // namespace mksfx

#endif
