// The cost-model parse: a shortest path over the input's positions, each
// step a literal or a match priced in bits by statistics of a parse made
// before. The pieces here (prices, candidate lists, paths) serve both the
// default parse, which runs once over each 64 KB chunk, and --best's
// iterated passes (best_parse).
#ifndef MKSFX_COMPRESS_PARSE_COST_PARSE_H
#define MKSFX_COMPRESS_PARSE_COST_PARSE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compress/jobs.h"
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

// Prices before any statistics, guessed from the size bytes of data.
void guess_prices(const uint8_t* data, size_t size, int method, Prices* prices);

// A match that a path may take: its length and its position value (the
// distance less one).
struct Candidate {
    uint16_t length;
    uint16_t position;
};

// The candidate matches of a stretch of the input, as a match finder gives
// them: those of the stretch's k-th byte are list[first[k]] up to
// list[first[k + 1]], each longer and farther than the one before, so that
// for any length the nearest distance that reaches it is known (a farther
// match can only cost more position bits).
struct Candidates {
    size_t begin = 0;              // the stretch's first byte in the input
    std::vector<uint32_t> first;   // one per byte of the stretch, and one past its end
    std::vector<Candidate> list;

    size_t bytes() const { return first.empty() ? 0 : first.size() - 1; }
};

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

// The default parse of bytes [begin, end) of the size bytes of data under
// the method's window, matches reaching back before begin and looking on
// past end as far as the data goes (a match is cut at end): one shortest
// path per chunk of 64 KB from begin, priced by the statistics of the
// chunk before (every 16 chunks, of a greedy path over its own
// candidates), runs of chunks side by side on up to `threads` threads (0:
// one per core, at most eight). The result depends only on the bytes
// within the window before begin up to the bytes the matches can reach
// past end. progress, if set, is told of each chunk done.
std::vector<Symbol> cost_parse(const uint8_t* data, size_t size, size_t begin, size_t end, int method,
                               unsigned threads, const ProgressFn& progress);

// The default parse in its units of work: the runs of 16 chunks whose
// prices start afresh, each parsed on its own of those before it.
// price_runs counts those of bytes [begin, end); parse_price_runs appends
// to *out the symbols of runs [first, last) of them, as cost_parse makes
// them, telling chunk_done (if set) of the bytes of each chunk done.
size_t price_runs(size_t begin, size_t end);
void parse_price_runs(const uint8_t* data, size_t size, size_t begin, size_t end, int method, size_t first,
                      size_t last, const ProgressFn& chunk_done, std::vector<Symbol>* out);

}  // namespace mksfx

#endif
