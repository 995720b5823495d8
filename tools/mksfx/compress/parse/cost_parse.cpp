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

#include "compress/match/rows.h"
#include "compress/parse/path_finder.h"

namespace mksfx {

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
// and cost nothing more. Every run of chunks (price_run_chunks) the chain
// starts again from a greedy path, so that chunks can be parsed side by
// side: each thread takes runs of whole price runs, in order.
enum : size_t { CHUNK = 65536 };

}  // namespace

size_t price_run_chunks(uint64_t total) {
    const uint64_t chunks = (total + CHUNK - 1) / CHUNK;
    size_t run = PRICE_RUN;
    while (run > MIN_PRICE_RUN && chunks < RUN_SPREAD * run) run /= 2;
    return run;
}

size_t price_runs(size_t from, size_t to, size_t run) {
    const size_t chunks = (to - from + CHUNK - 1) / CHUNK;
    return (chunks + run - 1) / run;
}

size_t price_runs_bytes(size_t from, size_t to, size_t run, size_t first, size_t last) {
    const size_t length = to - from;
    return std::min(length, last * run * CHUNK) - std::min(length, first * run * CHUNK);
}

void parse_price_runs(const uint8_t* data, size_t size, size_t from, size_t to, int method, size_t run,
                      size_t first, size_t last, const ProgressFn& chunk_done, std::vector<Symbol>* out) {
    const size_t chunks = std::min((to - from + CHUNK - 1) / CHUNK, last * run);
    RowSearch search(data, size, method, DEFAULT_SEARCH);
    Candidates candidates;
    PathFinder paths;
    Prices prices;
    size_t previous = out->size();  // where the chunk before begins in *out
    for (size_t j = first * run; j < chunks; ++j) {
        size_t begin = from + j * CHUNK, end = std::min(to, begin + CHUNK);
        if (j == first * run) search.start_at(begin);
        search.find(begin, end, &candidates);
        if (j % run == 0) {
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
                               size_t run, unsigned threads, const ProgressFn& on_progress) {
    const size_t runs = price_runs(from, to, run);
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
        parse_price_runs(data, size, from, to, method, run, r * per_job, std::min(runs, (r + 1) * per_job),
                         chunk_done, &parts[r]);
    });
    return join_parts(parts);
}

}  // namespace mksfx
