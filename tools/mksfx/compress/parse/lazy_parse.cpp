// The lazy parse (--fast).
//
// At each position the longest match among the latest position of its
// three-byte hash and a few candidates of its four-byte hash chain is found
// (match/hash_chains.h). A match of `lazy` bytes or more is taken at once; a
// shorter one is put off while the next position has a longer one, a
// literal going out for each position given up. A three-byte match farther
// than `far3` costs more than its three literals would and is dropped: its
// position needs 12 or more extra bits besides its codes. Every position
// is entered, those inside matches too: they cost a hash and three stores
// each, and find the matches that repeats of repeats make. No prices, no
// second pass: the parse costs a few candidates per position searched.
//
// The input is parsed in pieces side by side, each by a finder of its own
// that first enters the window before the piece, so that it finds there
// what one finder going through the whole input would: only the matches
// that would reach past a piece's end are cut there. The pieces depend on
// the input's size alone, so the symbols are the same for any number of
// threads.
#include "compress/parse/lazy_parse.h"

#include <algorithm>

#include "compress/match/hash_chains.h"

namespace mksfx {

namespace {

struct LazyParams {
    unsigned depth;       // candidates tried at a position
    unsigned lazy_depth;  // at the position after a match found
    unsigned nice;        // a match this long ends the walk
    unsigned lazy;        // a match this long is taken at once
    unsigned far3;        // the farthest three-byte match worth taking
};

// Eight candidates, and four at the position after a match: on the mix of
// bench/mix.sh sixteen gave 0.9% less output for an eighth more time, four
// 1.7% more for a twentieth less. The same for every method: an 8 KB
// window holds shorter chains, which end by themselves. An input of up to
// SMALL_INPUT bytes, whose time is mostly the process's own start, gets
// twice the candidates: on the small files of bench/compare.sh, 0.9%
// less output.
constexpr LazyParams LAZY = {8, 4, 48, 16, 4096}, LAZY_SMALL = {16, 8, 48, 16, 4096};
enum : uint64_t { SMALL_INPUT = 1u << 20 };

// The parse of one piece, bytes [begin, end) of data: the window before
// begin is entered first, and no match reaches past end.
class PieceParser {
public:
    PieceParser(const uint8_t* data, size_t begin, size_t end, int method, const LazyParams& params,
                HashChains* chains, std::vector<Symbol>* out)
        : data_(data), end_(end), keys_end_(end >= HashChains::KEY ? end - HashChains::KEY + 1 : 0), p_(params),
          chains_(*chains), out_(*out) {
        const size_t window = max_distance(method);
        chains_.reset(data, end, static_cast<unsigned>(window));
        chains_.skip_range(begin > window ? begin - window : 0, begin);
        entered_ = begin;
        out_.clear();
        out_.reserve((end - begin) / 3 + 16);
    }

    // The symbols of [begin, end): a fast loop while every position it
    // looks at has MAX_MATCH bytes after it (one more for the position
    // after), then the careful tail.
    void parse(size_t begin) {
        size_t i = begin;
        static_assert(unsigned(MAX_MATCH) >= unsigned(HashChains::KEY), "a position of the fast loop holds a key");
        if (end_ > MAX_MATCH + 1) i = run<false>(i, end_ - MAX_MATCH - 1);
        run<true>(i, end_);
    }

private:
    // The bytes a match at q may take, and whether q holds a key.
    template <bool TAIL>
    unsigned limit(size_t q) const {
        return TAIL ? static_cast<unsigned>(std::min<size_t>(MAX_MATCH, end_ - q)) : unsigned(MAX_MATCH);
    }
    template <bool TAIL>
    bool keyed(size_t q) const {
        return !TAIL || q < keys_end_;
    }

    bool worth(const Found& m) const { return m.length >= MIN_MATCH; }

    // Enters q (the next position to enter) and finds its longest match
    // over `best` bytes.
    template <bool TAIL>
    Found search(size_t q, unsigned depth, unsigned best) {
        if (!keyed<TAIL>(q)) return {0, 0};
        // The next search's reads, ahead: most often it is at the position
        // after.
        if (q + 2 + HashChains::KEY <= end_) {
            chains_.prefetch(q + 2);
            chains_.prefetch_candidate(q + 1);
        }
        entered_ = q + 1;
        return chains_.find(q, depth, best, p_.nice, p_.far3, limit<TAIL>(q));
    }

    // Parses from i while i < stop; returns where it stopped (stop, or past
    // it by the last match).
    template <bool TAIL>
    size_t run(size_t i, size_t stop) {
        while (i < stop) {
            Found m = search<TAIL>(i, p_.depth, MIN_MATCH - 1);
            if (!worth(m)) {
                out_.push_back(literal(data_[i++]));
                continue;
            }
            // The fast loop's positions have MAX_MATCH bytes after the
            // position after them too.
            while (m.length < p_.lazy && (TAIL ? i + 1 < end_ : i < stop)) {
                Found next = search<TAIL>(i + 1, p_.lazy_depth, m.length);
                if (!worth(next)) break;
                out_.push_back(literal(data_[i++]));
                m = next;
            }
            out_.push_back(match(m.length, m.distance));
            i += m.length;
            if (i + HashChains::KEY <= end_) chains_.prefetch(i);
            // The positions inside the match, those with a key after them:
            // a match of the fast loop may end at end_ too.
            const size_t keyed_end = std::min(i, keys_end_);
            for (size_t q = entered_; q < keyed_end; ++q) chains_.skip(q);
            entered_ = std::max(entered_, i);
        }
        return i;
    }

    const uint8_t* data_;
    size_t end_;
    size_t keys_end_;  // the positions before it hold a key
    LazyParams p_;
    HashChains& chains_;
    size_t entered_;  // the positions before it are in the chains
    std::vector<Symbol>& out_;
};

}  // namespace

LazyParser::LazyParser(uint64_t total) : small_(total <= SMALL_INPUT) {}

size_t LazyParser::work() const {
    size_t work = 0;
    for (const auto& finder : finders_)
        if (finder) work += finder->work();
    return work;
}
LazyParser::~LazyParser() = default;

void LazyParser::parse(const uint8_t* data, size_t size, size_t from, int method, unsigned threads,
                       const ProgressFn& on_progress, std::vector<Symbol>* out) {
    const size_t piece = piece_size(size - from);
    const size_t pieces = (size - from + piece - 1) / piece;
    if (parts_.size() < pieces) parts_.resize(pieces);
    const unsigned workers = thread_count(threads);
    if (finders_.size() < workers) finders_.resize(workers);
    Progress progress(on_progress);
    run_jobs(pieces, workers, [&](size_t j, size_t t) {
        size_t begin = from + j * piece, end = std::min(size, begin + piece);
        if (!finders_[t]) finders_[t] = std::make_unique<HashChains>();
        PieceParser(data, begin, end, method, small_ ? LAZY_SMALL : LAZY, finders_[t].get(), &parts_[j]).parse(begin);
        progress.add(end - begin);
    });
    size_t total = out->size();
    for (size_t j = 0; j < pieces; ++j) total += parts_[j].size();
    out->reserve(total);
    for (size_t j = 0; j < pieces; ++j) out->insert(out->end(), parts_[j].begin(), parts_[j].end());
}

}  // namespace mksfx
