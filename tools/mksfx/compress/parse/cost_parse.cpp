// The cost-model parse.
//
// Every position's candidate matches are found once: each time the match
// finder finds a longer match, its length and distance are kept. Then a
// shortest path runs over the positions: from each one a literal, or a
// match of any length from 3 up to the longest, at the nearest distance
// for that length, each priced by statistics of a parse made before.
//
// The default parse searches hashed rows of recent positions
// (match/rows.h) and parses each 64 KB chunk once, on the statistics
// of a greedy path over the same candidates.
#include "compress/parse/cost_parse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compress/match/rows.h"

namespace mksfx {

void set_prices(const Symbol* symbols, size_t count, int method, Prices* prices) {
    const unsigned npos = pos_symbols(method);
    uint32_t litlen[LITLEN_SYMBOLS] = {0}, pos[MAX_POS_SYMBOLS] = {0};
    count_symbols(symbols, count, litlen, pos);
    auto fill = [](const uint32_t* freq, unsigned n, float* out) {
        double total = 0;
        for (unsigned s = 0; s < n; ++s) total += freq[s];
        double unseen = std::log2(total + 2) + 1;
        for (unsigned s = 0; s < n; ++s)
            out[s] = static_cast<float>(freq[s] ? std::log2(total / freq[s]) : unseen);
    };
    float ll[LITLEN_SYMBOLS], ps[MAX_POS_SYMBOLS];
    fill(litlen, LITLEN_SYMBOLS, ll);
    fill(pos, npos, ps);
    for (unsigned s = 0; s < LITERAL_SYMBOLS; ++s) prices->literal[s] = ll[s];
    std::fill(std::begin(prices->length), std::end(prices->length), 1e30f);
    for (unsigned len = MIN_MATCH; len <= MAX_MATCH; ++len)
        prices->length[len] = ll[length_symbol(static_cast<uint16_t>(len))];
    for (unsigned j = 0; j < MAX_POS_SYMBOLS; ++j)
        prices->position[j] = j < npos ? ps[j] + (j >= 2 ? float(j - 1) : 0.f) : 1e9f;
}

// Literals at their share of the stretch's bytes plus a bit (they share
// their code with the lengths), lengths from 5 bits for the shortest to 11
// for the longest, position symbols at 4 bits.
void guess_prices(const uint8_t* data, size_t size, int method, Prices* prices) {
    const unsigned npos = pos_symbols(method);
    uint32_t freq[LITERAL_SYMBOLS] = {0};
    for (size_t i = 0; i < size; ++i) ++freq[data[i]];
    for (unsigned s = 0; s < LITERAL_SYMBOLS; ++s)
        prices->literal[s] = static_cast<float>(std::log2((size + 256.0) / (freq[s] + 1.0)) + 1);
    std::fill(std::begin(prices->length), std::end(prices->length), 1e30f);
    for (unsigned len = MIN_MATCH; len <= MAX_MATCH; ++len)
        prices->length[len] = static_cast<float>(5 + 0.75 * std::log2(double(len - 2)));
    for (unsigned j = 0; j < MAX_POS_SYMBOLS; ++j)
        prices->position[j] = j < npos ? 4.f + (j >= 2 ? float(j - 1) : 0.f) : 1e9f;
}

// The path is found backwards: cost_[k] is the cheapest way from byte k to
// the end, the minimum over the step from k (a literal, or a candidate at
// one of its lengths) plus the cost from where the step lands. A step's
// lengths are weighed four at a time, in vectors of the compiler's own
// (the instructions of any target), each lane's best kept with the symbol
// that reaches it, and the lanes compared once per position: a match of
// 100 bytes is 98 lengths to weigh, and scalar code would weigh them one
// by one.
namespace {
typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
template <class V, class T>
V load4(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// A symbol in a lane: its literal/length symbol low, its position high.
int32_t packed(uint16_t litlen, uint16_t position) { return static_cast<int32_t>(uint32_t(position) << 16 | litlen); }
Symbol unpacked(int32_t v) {
    return {static_cast<uint16_t>(uint32_t(v) & 0xFFFF), static_cast<uint16_t>(uint32_t(v) >> 16)};
}
}  // namespace

std::vector<Symbol> PathFinder::shortest(const uint8_t* data, const Candidates& c, size_t from, size_t to,
                                         const Prices& prices) {
    const size_t n = to - from;
    // Room past the end for the last vector's lanes: they read costs there
    // and must lose. Every cost before it is written before it is read.
    cost_.resize(n + 1 + 4);
    std::fill(cost_.begin() + static_cast<long>(n), cost_.end(), 1e30f);
    step_.resize(n + 1);
    cost_[n] = 0;
    weighed_ += n;
    const uint8_t* bytes = data + c.begin + from;
    const uint32_t* first = c.first.data() + from;
    const float* cost = cost_.data();
    // The cost from the position after, kept in a register: reading it
    // back from cost_ would add a store's round trip to every position.
    float after_this = 0;
    for (size_t k = n; k-- > 0;) {
        float best = prices.literal[bytes[k]] + after_this;
        Symbol step = literal(bytes[k]);
        unsigned room = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, n - k));
        if (first[k] < first[k + 1] && room >= MIN_MATCH) {
            const float* after = cost + k;
            F4 lane_best = {1e30f, 1e30f, 1e30f, 1e30f};
            I4 lane_step = {0, 0, 0, 0};
            unsigned len = MIN_MATCH;
            for (uint32_t i = first[k]; i < first[k + 1] && len <= room; ++i) {
                const Candidate& cand = c.list[i];
                const float base = prices.position[position_symbol(cand.position)];
                const unsigned top = std::min<unsigned>(cand.length, room);
                weighed_ += top + 1 - len;
                // The symbol of length len in lane 0, len + 1 in lane 1...
                I4 sym = I4{0, 1, 2, 3} + packed(length_symbol(static_cast<uint16_t>(len)), cand.position);
                F4 vbase = F4{0, 0, 0, 0} + base;
                // Lanes past top weigh lengths this candidate does not
                // reach, and are masked off.
                for (; len <= top; len += 4) {
                    F4 t = vbase + load4<F4>(prices.length + len) + load4<F4>(after + len);
                    I4 lanes = I4{0, 1, 2, 3} + static_cast<int32_t>(len);
                    I4 better = (t < lane_best) & (lanes <= static_cast<int32_t>(top));
                    lane_best = better ? t : lane_best;
                    lane_step = better ? sym : lane_step;
                    sym += 4;
                }
                len = top + 1;
            }
            for (int l = 0; l < 4; ++l)
                if (lane_best[l] < best) {
                    best = lane_best[l];
                    step = unpacked(lane_step[l]);
                }
        }
        cost_[k] = best;
        after_this = best;
        step_[k] = step;
    }
    size_t steps = 0;
    for (size_t k = 0; k < n; k += step_[k].length()) ++steps;
    std::vector<Symbol> out(steps);
    steps = 0;
    for (size_t k = 0; k < n; k += step_[k].length()) out[steps++] = step_[k];
    return out;
}

std::vector<Symbol> PathFinder::greedy(const uint8_t* data, const Candidates& c, size_t from, size_t to) {
    const size_t n = to - from;
    const uint8_t* bytes = data + c.begin + from;
    const uint32_t* first = c.first.data() + from;
    auto longest = [&](size_t k) -> const Candidate* {
        return k < n && first[k] < first[k + 1] ? &c.list[first[k + 1] - 1] : nullptr;
    };
    std::vector<Symbol> out;
    out.reserve(n / 3 + 16);
    for (size_t k = 0; k < n;) {
        const Candidate* here = longest(k);
        const Candidate* next = longest(k + 1);
        unsigned len = here ? static_cast<unsigned>(std::min<size_t>(here->length, n - k)) : 0;
        if (len >= MIN_MATCH && !(next && next->length > len)) {
            out.push_back({length_symbol(static_cast<uint16_t>(len)), here->position});
            k += len;
        } else {
            out.push_back(literal(bytes[k++]));
        }
    }
    return out;
}

namespace {

// The default parse's search: up to 20 positions of a row tried, one after
// a match of 32 or more at the position before; a match of 64 ends the
// search. After a match of `skip` (11) bytes or more, the positions it
// covers are entered but not searched, all but its last `tail` (4): a
// match that starts inside and reaches past its end starts there too, a
// few bytes shorter, so the path still finds its way onto it.
struct SearchParams {
    unsigned tries, good, tries_after_good, nice, skip, tail;
};
constexpr SearchParams DEFAULT_SEARCH = {20, 32, 1, 64, 11, 4};

// Candidates found per input byte: 1 to 1.6 on text, source and binaries,
// so twice the stretch's bytes is nearly always room enough.
enum : size_t { CANDIDATES_PER_BYTE = 2 };

// The search of the default parse. What the row finder finds depends only
// on the window before each position, so a finder that has gone through
// one chunk finds in the next exactly what a fresh one would after
// entering the window before it: a thread re-enters a window only where
// its run of chunks begins.
class RowSearch {
public:
    RowSearch(const uint8_t* data, size_t size, int method, const SearchParams& params)
        : method_(method), params_(params), finder_(data, size, max_distance(method)) {}

    // Makes the search ready for a stretch that begins at pos, with the
    // window before it entered.
    void start_at(size_t pos) {
        size_t window = max_distance(method_);
        finder_.start_at(pos > window ? pos - window : 0);
        finder_.skip_to(pos);
    }

    // The candidates of [begin, end): stretches must come in order and
    // without gaps from where the search started.
    void find(size_t begin, size_t end, Candidates* c) {
        c->begin = begin;
        c->first.resize(end - begin + 1);
        // Room for the common case from the start, grown when a search
        // could overrun it.
        const size_t room = CANDIDATES_PER_BYTE * (end - begin) + RowMatchFinder::MOST_FOUND;
        if (c->list.size() < room) c->list.resize(room);
        uint32_t* first = c->first.data();
        size_t count = 0;
        size_t skip_to = begin;  // positions before it are not searched
        size_t tail_end = begin; // nor do the tail's matches skip any
        unsigned last = 0;       // the longest match at the position before, if searched
        for (size_t i = begin; i < end; ++i) {
            first[i - begin] = static_cast<uint32_t>(count);
            if (i < skip_to) {
                finder_.skip();
                continue;
            }
            if (count + RowMatchFinder::MOST_FOUND > c->list.size()) c->list.resize(2 * c->list.size());
            unsigned tries = last >= params_.good ? params_.tries_after_good : params_.tries;
            unsigned found = finder_.search(tries, params_.good, params_.nice, &c->list[count]);
            count += found;
            last = found ? c->list[count - 1].length : 0;
            if (last >= params_.skip && i >= tail_end) {
                skip_to = i + last - params_.tail;
                tail_end = i + last;
                last = 0;
            }
        }
        first[end - begin] = static_cast<uint32_t>(count);
    }

private:
    int method_;
    SearchParams params_;
    RowMatchFinder finder_;
};

// The input goes in chunks of 64 KB. A chunk is priced by the statistics
// of the parse of the chunk before: those of a shortest path, which price
// the next one better than a greedy path over its own candidates would,
// and cost nothing more. Every PRICE_RUN chunks the chain starts again
// from a greedy path, so that chunks can be parsed side by side: each
// thread takes runs of whole price runs, in order.
enum : size_t { CHUNK = 65536, PRICE_RUN = 16 };

}  // namespace

size_t price_runs(size_t from, size_t to) {
    const size_t chunks = (to - from + CHUNK - 1) / CHUNK;
    return (chunks + PRICE_RUN - 1) / PRICE_RUN;
}

void parse_price_runs(const uint8_t* data, size_t size, size_t from, size_t to, int method, size_t first,
                      size_t last, const ProgressFn& chunk_done, std::vector<Symbol>* out) {
    const size_t chunks = std::min((to - from + CHUNK - 1) / CHUNK, last * PRICE_RUN);
    RowSearch search(data, size, method, DEFAULT_SEARCH);
    Candidates candidates;
    PathFinder paths;
    Prices prices;
    size_t previous = out->size();  // where the chunk before begins in *out
    for (size_t j = first * PRICE_RUN; j < chunks; ++j) {
        size_t begin = from + j * CHUNK, end = std::min(to, begin + CHUNK);
        if (j == first * PRICE_RUN) search.start_at(begin);
        search.find(begin, end, &candidates);
        if (j % PRICE_RUN == 0) {
            std::vector<Symbol> greedy = PathFinder::greedy(data, candidates, 0, end - begin);
            set_prices(greedy.data(), greedy.size(), method, &prices);
        } else {
            set_prices(out->data() + previous, out->size() - previous, method, &prices);
        }
        std::vector<Symbol> path = paths.shortest(data, candidates, 0, end - begin, prices);
        previous = out->size();
        out->insert(out->end(), path.begin(), path.end());
        if (chunk_done) chunk_done(end - begin);
    }
}

std::vector<Symbol> cost_parse(const uint8_t* data, size_t size, size_t from, size_t to, int method,
                               unsigned threads, const ProgressFn& on_progress) {
    const size_t runs = price_runs(from, to);
    Progress progress(on_progress);
    // Few enough jobs that re-entering their windows costs little, enough
    // that the threads share the work evenly.
    const unsigned workers = std::min<unsigned>(thread_count(threads), static_cast<unsigned>(std::max<size_t>(runs, 1)));
    const size_t jobs = workers <= 1 ? 1 : std::min<size_t>(runs, 4 * size_t(workers));
    const size_t per_job = (runs + jobs - 1) / jobs;
    std::vector<std::vector<Symbol>> parts(jobs);
    ProgressFn chunk_done = nullptr;
    if (on_progress) chunk_done = [&progress](size_t bytes) { progress.add(bytes); };
    run_jobs(jobs, workers, [&](size_t r, size_t) {
        parse_price_runs(data, size, from, to, method, r * per_job, std::min(runs, (r + 1) * per_job), chunk_done,
                         &parts[r]);
    });
    return join_parts(parts);
}

}  // namespace mksfx
