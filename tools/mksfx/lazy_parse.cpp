// The lazy parse (--fast).
//
// At each position the longest match is found, but it is taken only if the
// match at the next position is no longer; otherwise a literal goes out and
// the next position's match becomes the candidate. Once the candidate is
// `lazy` long the next position is not searched at all, and once it is
// `good` long a quarter of the chain is enough. A three-byte match farther
// than `too_far` costs more than its three literals would and is dropped:
// its position needs 12 or more extra bits besides its codes.
//
// The input is parsed in pieces side by side, each by a finder of its own
// that first enters the window before the piece, so that it finds there
// what one finder going through the whole input would: only the matches
// that would reach past a piece's end are cut there. The pieces depend on
// the input's size alone, so the symbols are the same for any number of
// threads.
#include "lazy_parse.h"

#include <algorithm>

#include "match_finder.h"

namespace mksfx {

namespace {

struct LazyParams {
    unsigned chain, nice, lazy, good, too_far;
};

// Chains of 8 KB windows are shorter, so methods 4 and 5 walk fewer links
// for the same share of their window.
LazyParams lazy_params(int method) {
    if (method == 6) return {96, 128, 24, 16, 4096};
    return {64, 128, 24, 16, 4096};
}

// The symbols of bytes [begin, end) of data: the window before begin is
// entered first, and no match reaches past end.
std::vector<Symbol> parse_piece(const uint8_t* data, size_t begin, size_t end, int method) {
    const LazyParams p = lazy_params(method);
    const size_t window = max_distance(method);
    MatchFinder finder(data, end, static_cast<unsigned>(window));
    finder.start_at(begin > window ? begin - window : 0);
    finder.skip_to(begin);
    std::vector<Symbol> out;
    out.reserve((end - begin) / 3 + 16);

    bool pending = false;  // a literal at i - 1 may yet start the candidate match
    unsigned prev_len = 0, prev_dist = 0;
    size_t i = begin;
    while (i < end) {
        unsigned cur_len = 0, cur_dist = 0;
        if (prev_len < p.lazy) {
            unsigned chain = prev_len >= p.good ? p.chain / 4 : p.chain;
            finder.search(chain, MAX_MATCH, p.nice, prev_len, [&](unsigned len, unsigned dist) {
                cur_len = len;
                cur_dist = dist;
            });
            if (cur_len == MIN_MATCH && cur_dist > p.too_far) cur_len = 0;
        } else {
            finder.skip();
        }
        if (pending && prev_len >= MIN_MATCH && cur_len <= prev_len) {
            out.push_back(match(prev_len, prev_dist));
            size_t end = i - 1 + prev_len;
            finder.skip_to(end);
            i = end;
            pending = false;
            prev_len = 0;
            continue;
        }
        if (pending) out.push_back(literal(data[i - 1]));
        pending = true;
        prev_len = cur_len;
        prev_dist = cur_dist;
        ++i;
    }
    if (pending) out.push_back(prev_len >= MIN_MATCH ? match(prev_len, prev_dist) : literal(data[end - 1]));
    return out;
}

}  // namespace

std::vector<Symbol> lazy_parse(const uint8_t* data, size_t size, int method, unsigned threads,
                               const ProgressFn& on_progress, size_t from) {
    const size_t piece = piece_size(size - from);
    const size_t pieces = (size - from + piece - 1) / piece;
    std::vector<std::vector<Symbol>> parts(pieces);
    Progress progress(on_progress);
    run_jobs(pieces, threads, [&](size_t j, size_t) {
        size_t begin = from + j * piece, end = std::min(size, begin + piece);
        parts[j] = parse_piece(data, begin, end, method);
        progress.add(end - begin);
    });
    return join_parts(parts);
}

}  // namespace mksfx
