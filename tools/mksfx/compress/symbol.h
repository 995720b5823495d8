// The symbols a parse chooses and every later stage of the compressor works
// on: a literal byte, or a match with its length and distance, in the form
// the stream codes them.
#ifndef MKSFX_COMPRESS_SYMBOL_H
#define MKSFX_COMPRESS_SYMBOL_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/format_constants.h"

namespace mksfx {

// One literal/length symbol: a literal byte (0 to 255) or a match length
// (256 to 509 for 3 to 256), and for a match its position value, the
// distance less one.
struct Symbol {
    uint16_t litlen;
    uint16_t position;
    bool is_match() const { return litlen >= LITERAL_SYMBOLS; }
    unsigned length() const { return is_match() ? symbol_length(litlen) : 1u; }
};

inline Symbol literal(uint8_t byte) { return {byte, 0}; }
inline Symbol match(unsigned length, unsigned distance) {
    return {length_symbol(static_cast<uint16_t>(length)), static_cast<uint16_t>(distance - 1)};
}

// The position symbol of a position value: its bit length (0 and 1 stand
// for themselves); the bits below its leading 1 follow as extra bits.
// The bit length of 2 * value + 1, less one, with no branch on value < 2,
// which literals and matches make as good as random.
inline unsigned position_symbol(unsigned value) {
    return 31u - static_cast<unsigned>(__builtin_clz(2u * value + 1u));
}

// Adds the n symbols to a histogram of literal/length symbols (LITLEN_SYMBOLS
// counters) and one of position symbols (MAX_POS_SYMBOLS counters).
// A literal adds nothing to the position symbol of its position field (0),
// so that no branch waits on whether a symbol is a match: literals and
// matches alternate as good as at random.
inline void count_symbols(const Symbol* s, size_t n, uint32_t* litlen, uint32_t* pos) {
    for (size_t i = 0; i < n; ++i) {
        ++litlen[s[i].litlen];
        pos[position_symbol(s[i].position)] += s[i].is_match();
    }
}

// The symbols of parts parsed side by side, one after the other.
inline std::vector<Symbol> join_parts(std::vector<std::vector<Symbol>>& parts) {
    if (parts.size() == 1) return std::move(parts[0]);
    size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::vector<Symbol> out;
    out.reserve(total);
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace mksfx

#endif
