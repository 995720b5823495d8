// The path engine of the cost-model parses: prices in bits of each symbol
// under some statistics, and the cheapest path over a stretch of candidate
// matches under them. The default parse (cost_parse) runs it once over
// each 64 KB chunk; --best's passes (best_parse) again and again over each
// block.
#ifndef MKSFX_COMPRESS_PARSE_PATH_FINDER_H
#define MKSFX_COMPRESS_PARSE_PATH_FINDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/match/common.h"
#include "compress/symbol.h"

namespace mksfx {

// The cost in bits of each symbol under some statistics.
struct Prices {
    float literal[LITERAL_SYMBOLS];
    // By match length; three more past the longest, which the parse's
    // four-wide steps read and mask off.
    float length[MAX_MATCH + 4];
    float position[MAX_POS_SYMBOLS];  // by position symbol, extra bits included

    float distance(unsigned dist) const { return position[position_symbol(dist - 1)]; }
};

// Prices from the statistics of the count symbols: -log2 of each one's
// share, fractional, so that the parse sees differences that whole code
// lengths would round away. A symbol the statistics never saw is priced a
// little above the rarest one that was seen.
void set_prices(const Symbol* symbols, size_t count, int method, Prices* prices);

// Prices from symbol counts that may be fractional (litlen: LITLEN_SYMBOLS
// of them, position: the method's position symbols), as set_prices makes
// them from whole ones; a count of 0 is a symbol not seen.
void share_prices(const double* litlen, const double* position, int method, Prices* prices);

// Counts carried on past `now` by half the way they moved from `before`
// (n of each): where passes that each price the next move the statistics
// step by step toward where they settle, prices from these get there in
// fewer passes. A symbol used now keeps at least half a use, however fast
// it falls; one not used now stays at 0.
void extrapolated_counts(const uint32_t* now, const uint32_t* before, unsigned n, double* out);

// Prices before any statistics, guessed from the size bytes of data.
void guess_prices(const uint8_t* data, size_t size, int method, Prices* prices);

// Paths over a stretch of candidates, with their storage kept from one call
// to the next.
class PathFinder {
public:
    // The cheapest path under the prices over bytes [from, to) of the
    // stretch (offsets from its first byte); no match reaches past `to`.
    std::vector<Symbol> shortest(const uint8_t* data, const Candidates& c, size_t from, size_t to,
                                 const Prices& prices);

    // A quick path over the same bytes, to price a shortest path by: at
    // each position its longest candidate, unless the next position has a
    // longer one (then a literal). It costs one look at each candidate,
    // where a path on guessed prices costs as much as the real parse, and
    // its statistics price that parse nearly as well.
    static std::vector<Symbol> greedy(const uint8_t* data, const Candidates& c, size_t from, size_t to);

    // The positions and match lengths that the shortest paths so far have
    // weighed: a measure of their work.
    size_t weighed() const { return weighed_; }

private:
    size_t weighed_ = 0;
    std::vector<float> cost_;
    std::vector<Symbol> step_;  // the last step of the cheapest path to each position
};

}  // namespace mksfx

#endif
