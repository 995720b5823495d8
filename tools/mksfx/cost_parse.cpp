// The cost-model parse.
//
// Every position's candidate matches are found once: each time the chain
// walk finds a longer match, its length and distance are kept, so that for
// any length the nearest distance that reaches it is known (a farther match
// can only cost more position bits). Then a shortest path runs over the
// positions: from each one a literal, or a match of any length from 3 up to
// the longest, at the nearest distance for that length, each priced by
// statistics of a parse made before. After a match of `skip` bytes or more
// the positions it covers are not searched: almost always the long match is
// taken, and searching inside long repeats is what would make the parse
// slow.
//
// The default parse walks short chains and parses each 64 KB chunk once,
// on the statistics of a greedy path over the same candidates (--best's
// seed: twice, first on prices guessed from its bytes, then on the
// statistics of that first parse). --best walks long chains and iterates
// over each block: the path found gives new statistics, the same stretch
// is parsed again on them, and the cheapest pass is kept.
#include "cost_parse.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "block_coder.h"
#include "match_finder.h"

namespace mksfx {

namespace {

// Prices: the cost in bits of each symbol under a stretch's statistics,
// -log2 of its share, fractional, so that the parse sees differences that
// whole code lengths would round away. A symbol the statistics never saw is
// priced a little above the rarest one that was seen.

struct Prices {
    float literal[LITERAL_SYMBOLS];
    float length[MAX_MATCH + 1];  // by match length
    float position[MAX_POS_SYMBOLS];  // by position symbol, extra bits included

    float distance(unsigned dist) const { return position[position_symbol(dist - 1)]; }
};

void set_prices(const Symbol* symbols, size_t count, unsigned pos_count, Prices* prices) {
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
    fill(pos, pos_count, ps);
    for (unsigned s = 0; s < LITERAL_SYMBOLS; ++s) prices->literal[s] = ll[s];
    for (unsigned len = MIN_MATCH; len <= MAX_MATCH; ++len) prices->length[len] = ll[length_symbol(static_cast<uint16_t>(len))];
    for (unsigned j = 0; j < MAX_POS_SYMBOLS; ++j)
        prices->position[j] = j < pos_count ? ps[j] + (j >= 2 ? float(j - 1) : 0.f) : 1e9f;
}

// Before any statistics: literals at their share of the stretch's bytes
// plus a bit (they share their code with the lengths), lengths from 5 bits
// for the shortest to 11 for the longest, position symbols at 4 bits.
void first_prices(const uint8_t* data, size_t size, unsigned pos_count, Prices* prices) {
    uint32_t freq[LITERAL_SYMBOLS] = {0};
    for (size_t i = 0; i < size; ++i) ++freq[data[i]];
    for (unsigned s = 0; s < LITERAL_SYMBOLS; ++s)
        prices->literal[s] = static_cast<float>(std::log2((size + 256.0) / (freq[s] + 1.0)) + 1);
    for (unsigned len = MIN_MATCH; len <= MAX_MATCH; ++len)
        prices->length[len] = static_cast<float>(5 + 0.75 * std::log2(double(len - 2)));
    for (unsigned j = 0; j < MAX_POS_SYMBOLS; ++j) prices->position[j] = j < pos_count ? 4.f + (j >= 2 ? float(j - 1) : 0.f) : 1e9f;
}

struct Candidate {
    uint16_t length;
    uint32_t distance;
};

struct CostParams {
    unsigned chain, good, skip, passes;
    unsigned key;  // the bytes the match finder's chains are kept on
};

// The default keeps its chains on five bytes, so that the few candidates it
// walks (8, a quarter of that after a match of 32 at this position or the
// one before) are ones that match at least that far; three- and four-byte
// matches come from the tables of the latest position. It does not search
// inside matches of 48 or more. --best walks up to 2,048 candidates on
// three-byte keys, which finds the short matches of binaries that longer
// keys miss, and searches every position but those inside matches of the
// longest length, 256.
CostParams cost_params(bool best) {
    if (best) return {2048, MAX_MATCH, MAX_MATCH, 5, 3};
    return {8, 32, 48, 1, 5};
}

// Candidates found per input byte: 1 to 1.6 on text, source and binaries
// with either parse's chains, so twice the stretch's bytes is nearly
// always room enough.
enum : size_t { CANDIDATES_PER_BYTE = 2 };

class CostParser {
public:
    CostParser(const uint8_t* data, size_t size, int method, const CostParams& params)
        : data_(data), method_(method), params_(params), finder_(data, size, max_distance(method), params.key) {}

    // Makes the parser ready for a stretch that begins at pos, with the
    // window before it entered in the chains.
    void start_at(size_t pos) {
        size_t window = max_distance(method_);
        finder_.start_at(pos > window ? pos - window : 0);
        finder_.insert_to(pos);
    }

    // Finds the candidates of [begin, end); stretches must come in order and
    // without gaps from where the parser started.
    void find_candidates(size_t begin, size_t end) {
        begin_ = begin;
        first_.assign(end - begin + 1, 0);
        candidates_.clear();
        // Room for the common case from the start: grown by doubling, the
        // list would be copied several times over, each time into fresh
        // pages, and on short inputs that costs as much as the search.
        candidates_.reserve(CANDIDATES_PER_BYTE * (end - begin));
        size_t skip_to = begin;
        unsigned last = 0;  // the longest match at the position before, if searched
        for (size_t i = begin; i < end; ++i) {
            first_[i - begin] = static_cast<uint32_t>(candidates_.size());
            if (i < skip_to) continue;
            finder_.insert_to(i);
            unsigned chain = last >= params_.good ? params_.chain / 4 : params_.chain;
            unsigned longest = finder_.walk(i, chain, params_.good, params_.skip, 0, [&](unsigned len, unsigned dist) {
                candidates_.push_back({static_cast<uint16_t>(len), dist});
            });
            last = longest;
            if (longest >= params_.skip) skip_to = i + longest, last = 0;
        }
        first_[end - begin] = static_cast<uint32_t>(candidates_.size());
        finder_.insert_to(end);
    }

    // The cheapest path over the stretch of the last find_candidates.
    std::vector<Symbol> shortest_path(const Prices& prices) {
        size_t n = first_.size() - 1;
        cost_.assign(n + 1, 1e30f);
        step_.resize(n + 1);
        cost_[0] = 0;
        const uint8_t* bytes = data_ + begin_;
        for (size_t k = 0; k < n; ++k) {
            float here = cost_[k];
            float lit = here + prices.literal[bytes[k]];
            if (lit < cost_[k + 1]) {
                cost_[k + 1] = lit;
                step_[k + 1] = literal(bytes[k]);
            }
            unsigned room = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, n - k));
            unsigned len = MIN_MATCH;
            for (uint32_t c = first_[k]; c < first_[k + 1] && len <= room; ++c) {
                const Candidate& cand = candidates_[c];
                float base = here + prices.distance(cand.distance);
                unsigned top = std::min<unsigned>(cand.length, room);
                float* target = &cost_[k];
                for (; len <= top; ++len) {
                    float t = base + prices.length[len];
                    if (t < target[len]) {
                        target[len] = t;
                        step_[k + len] = match(len, cand.distance);
                    }
                }
            }
        }
        // The path is read backwards from its end: counted first, so that
        // it is written once into storage of its exact size.
        size_t steps = 0;
        for (size_t k = n; k > 0; k -= step_[k].length()) ++steps;
        std::vector<Symbol> out(steps);
        for (size_t k = n; k > 0; k -= step_[k].length()) out[--steps] = step_[k];
        return out;
    }

    // A quick path over the stretch of the last find_candidates, to price
    // the real parse by: at each position its longest candidate, unless the
    // next position has a longer one (then a literal). It costs one look at
    // each candidate, where a path on guessed prices costs as much as the
    // real parse, and its statistics price that parse nearly as well.
    std::vector<Symbol> greedy_path() const {
        size_t n = first_.size() - 1;
        const uint8_t* bytes = data_ + begin_;
        auto longest = [&](size_t k) -> const Candidate* {
            return k < n && first_[k] < first_[k + 1] ? &candidates_[first_[k + 1] - 1] : nullptr;
        };
        std::vector<Symbol> out;
        out.reserve(n / 3 + 16);
        for (size_t k = 0; k < n;) {
            const Candidate* here = longest(k);
            const Candidate* next = longest(k + 1);
            unsigned len = here ? static_cast<unsigned>(std::min<size_t>(here->length, n - k)) : 0;
            if (len >= MIN_MATCH && !(next && next->length > len)) {
                out.push_back(match(len, here->distance));
                k += len;
            } else {
                out.push_back(literal(bytes[k++]));
            }
        }
        return out;
    }

    // --best: passes over one stretch, each priced by the one before,
    // starting from `seed`; the cheapest, by the exact size of the block it
    // makes, is kept.
    std::vector<Symbol> iterate(const std::vector<Symbol>& seed) {
        const unsigned npos = pos_symbols(method_);
        std::vector<Symbol> best = seed, current = seed;
        size_t best_bits = encode_blocks(seed, {seed.size()}, method_, nullptr);
        for (unsigned pass = 0; pass < params_.passes; ++pass) {
            Prices prices;
            set_prices(current.data(), current.size(), npos, &prices);
            current = shortest_path(prices);
            size_t bits = encode_blocks(current, {current.size()}, method_, nullptr);
            if (bits < best_bits) {
                best_bits = bits;
                best = current;
            } else if (pass > 0) {
                break;  // the passes have settled
            }
        }
        return best;
    }

private:
    const uint8_t* data_;
    int method_;
    CostParams params_;
    MatchFinder finder_;
    size_t begin_ = 0;
    std::vector<uint32_t> first_;  // per position of the stretch, its first candidate
    std::vector<Candidate> candidates_;
    std::vector<float> cost_;
    std::vector<Symbol> step_;  // the last step of the cheapest path to each position
};

// One parser per thread, made when the thread first needs it and reused
// for its later jobs: its tables are large, and clearing them costs less
// than fresh pages.
class Parsers {
public:
    Parsers(const uint8_t* data, size_t size, int method, const CostParams& params)
        : data_(data), size_(size), method_(method), params_(params), parsers_(MAX_THREADS) {}
    CostParser& get(size_t thread) {
        if (!parsers_[thread]) parsers_[thread] = std::make_unique<CostParser>(data_, size_, method_, params_);
        return *parsers_[thread];
    }

private:
    const uint8_t* data_;
    size_t size_;
    int method_;
    CostParams params_;
    std::vector<std::unique_ptr<CostParser>> parsers_;
};

// The input goes in chunks of 64 KB, parsed side by side: a chunk needs
// only the window before it, which its own match finder enters first, and
// each chunk is priced by statistics of its own.
enum : size_t { CHUNK = 65536 };

// The default parse of one chunk, priced by the statistics of a first path
// over its candidates: the quick greedy path, or, for --best's seed, a
// shortest path on prices guessed from its bytes, which costs more time but
// gives a seed closer to what --best's passes settle on.
std::vector<Symbol> cost_parse_chunk(const uint8_t* data, CostParser& parser, size_t begin, size_t end, int method,
                                     FirstPrices first_prices_from) {
    const unsigned npos = pos_symbols(method);
    parser.start_at(begin);
    parser.find_candidates(begin, end);
    Prices prices;
    if (first_prices_from == FirstPrices::GREEDY) {
        std::vector<Symbol> first = parser.greedy_path();
        set_prices(first.data(), first.size(), npos, &prices);
    } else {
        first_prices(data + begin, end - begin, npos, &prices);
        std::vector<Symbol> first = parser.shortest_path(prices);
        set_prices(first.data(), first.size(), npos, &prices);
    }
    return parser.shortest_path(prices);
}

}  // namespace

std::vector<Symbol> cost_parse(const uint8_t* data, size_t size, int method, FirstPrices first_prices_from,
                               unsigned threads, const ProgressFn& on_progress) {
    size_t chunks = (size + CHUNK - 1) / CHUNK;
    std::vector<std::vector<Symbol>> parts(chunks);
    Progress progress(on_progress);
    Parsers parsers(data, size, method, cost_params(false));
    run_jobs(chunks, threads, [&](size_t j, size_t t) {
        size_t begin = j * CHUNK, end = std::min(size, begin + CHUNK);
        parts[j] = cost_parse_chunk(data, parsers.get(t), begin, end, method, first_prices_from);
        progress.add(end - begin);
    });
    if (chunks == 1) return std::move(parts[0]);
    size_t total = 0;
    for (const auto& part : parts) total += part.size();
    std::vector<Symbol> out;
    out.reserve(total);
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<Symbol> refine_parse(const uint8_t* data, size_t size, const std::vector<Symbol>& seed,
                                 const std::vector<size_t>& blocks, int method, unsigned threads,
                                 const ProgressFn& on_progress) {
    std::vector<size_t> first_symbol(blocks.size() + 1, 0), first_byte(blocks.size() + 1, 0);
    for (size_t b = 0; b < blocks.size(); ++b) {
        size_t bytes = 0;
        for (size_t i = 0; i < blocks[b]; ++i) bytes += seed[first_symbol[b] + i].length();
        first_symbol[b + 1] = first_symbol[b] + blocks[b];
        first_byte[b + 1] = first_byte[b] + bytes;
    }
    std::vector<std::vector<Symbol>> parts(blocks.size());
    Progress progress(on_progress);
    Parsers parsers(data, size, method, cost_params(true));
    run_jobs(blocks.size(), threads, [&](size_t b, size_t t) {
        CostParser& parser = parsers.get(t);
        parser.start_at(first_byte[b]);
        parser.find_candidates(first_byte[b], first_byte[b + 1]);
        std::vector<Symbol> part(seed.begin() + static_cast<long>(first_symbol[b]),
                                 seed.begin() + static_cast<long>(first_symbol[b + 1]));
        parts[b] = parser.iterate(part);
        progress.add(first_byte[b + 1] - first_byte[b]);
    });
    std::vector<Symbol> out;
    out.reserve(seed.size());
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace mksfx
