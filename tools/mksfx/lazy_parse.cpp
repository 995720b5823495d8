// The lazy parse (--fast).
//
// At each position the longest match is found, but it is taken only if the
// match at the next position is no longer; otherwise a literal goes out and
// the next position's match becomes the candidate. Once the candidate is
// `lazy` long the next position is not searched at all, and once it is
// `good` long a quarter of the chain is enough. A three-byte match farther
// than `too_far` costs more than its three literals would and is dropped:
// its position needs 12 or more extra bits besides its codes.
#include "lazy_parse.h"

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

// Progress goes out after each megabyte parsed.
void report(const ProgressFn& progress, size_t done, size_t* next_report) {
    if (progress && done >= *next_report) {
        progress(done);
        *next_report = done + (1u << 20);
    }
}

}  // namespace

std::vector<Symbol> lazy_parse(const uint8_t* data, size_t size, int method, const ProgressFn& progress,
                               size_t begin) {
    const LazyParams p = lazy_params(method);
    MatchFinder finder(data, size, max_distance(method));
    std::vector<Symbol> out;
    out.reserve((size - begin) / 3 + 16);
    finder.skip_to(begin);
    size_t next_report = 1u << 20;

    bool pending = false;  // a literal at i - 1 may yet start the candidate match
    unsigned prev_len = 0, prev_dist = 0;
    size_t i = begin;
    while (i < size) {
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
            report(progress, i - begin, &next_report);
            continue;
        }
        if (pending) out.push_back(literal(data[i - 1]));
        pending = true;
        prev_len = cur_len;
        prev_dist = cur_dist;
        ++i;
    }
    if (pending) out.push_back(prev_len >= MIN_MATCH ? match(prev_len, prev_dist) : literal(data[size - 1]));
    return out;
}

}  // namespace mksfx
