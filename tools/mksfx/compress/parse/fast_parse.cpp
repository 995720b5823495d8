// The parse of --fast: lazy matching with no prices, its blocks cut as it
// goes by a cheap statistic.
//
// At each position the longest match among a few of the latest positions
// of its four-byte hash and, failing a match of four bytes, the latest
// position of its three-byte hash is found (match/hash_buckets.h). A
// match of `lazy` bytes or more is taken at once; a shorter one is put off
// while the next position has a longer one, a literal going out for each
// position given up. A three-byte match farther than `far3` costs more
// than its three literals would and is dropped: its position needs 12 or
// more extra bits besides its codes. Every position is entered, those
// inside matches too: they cost a hash, four loads and four stores each,
// and find the matches that repeats of repeats make. No prices, no second
// pass: the parse costs a few candidates per position searched.
//
// The input is parsed in pieces side by side, each by a finder of its own
// that first enters the window before the piece, so that it finds there
// what one finder going through the whole input would: only the matches
// that would reach past a piece's end are cut there, and no block spans
// two pieces, so that a piece's blocks can be coded on its own thread. The
// pieces depend on the input's size alone, so the symbols, the cuts and
// the bits are the same for any number of threads.
#include "compress/parse/fast_parse.h"

#include <algorithm>

#include "compress/block_coder.h"
#include "compress/match/hash_buckets.h"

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
// bench/mix.sh four and two gave 1.7% more output. The same for every
// method: an 8 KB window holds fewer candidates, which the window's edge
// drops. Matches of 12 bytes or more are taken at once: on the mix, 16
// in place of 12 cost 5% more time for 0.06% less output, 8 gave 0.25%
// more output for no less time. An input of up to SMALL_INPUT bytes,
// whose time is mostly the process's own start, gets eight at the
// position after a match too, and puts off matches of up to 32 bytes: on
// the small files of bench/compare.sh, 0.08% less output than with 16.
constexpr LazyParams LAZY = {8, 4, 48, 12, 4096}, LAZY_SMALL = {8, 8, 128, 32, 4096};
enum : uint64_t { SMALL_INPUT = 1u << 20 };

// The cuts into blocks of a piece's symbols, by a cheap statistic taken
// as they are made: the symbols go in chunks of CHUNK, each counted in a
// few classes (literals by their top four bits, match lengths and
// position symbols by their bit lengths), and a chunk whose classes
// differ by more than a half (of 2, the most) from those of the block so
// far starts a new block. A block ends too where it would pass
// MAX_BLOCK_SYMBOLS. On the mix of bench/mix.sh this loses nothing to
// the estimated shortest path over the stream that the default parse
// cuts by; a third in place of a half cuts too often (0.5% more output),
// four fifths too seldom (0.1%).
//
// The symbols are counted whole, as the block's codes need them, and the
// classes taken from a chunk's counts at its end: each block's counts go
// with its cut, so that its codes are planned without going over its
// symbols again.
class BlockCuts {
public:
    enum : size_t { CHUNK = 1024, CLASSES = 16 + 9 + 17 };
    // counts, if set, gets each block's counts as its cut goes onto cuts.
    BlockCuts(std::vector<size_t>* cuts, std::vector<BlockCounts>* counts) : cuts_(*cuts), counts_(counts) {}

    void literal(uint8_t byte) {
        ++chunk_.litlen[byte];
        if (++chunk_symbols_ == CHUNK) end_chunk();
    }
    void match(const Symbol& m) {
        ++chunk_.litlen[m.litlen];
        ++chunk_.position[position_symbol(m.position)];
        if (++chunk_symbols_ == CHUNK) end_chunk();
    }
    void finish() {
        if (chunk_symbols_ > 0) end_chunk();
        if (block_symbols_ > 0) cut();
    }

private:
    void end_chunk() {
        uint32_t classes[CLASSES] = {0};
        uint32_t matches = 0;
        for (unsigned b = 0; b < LITERAL_SYMBOLS; ++b) classes[b >> 4] += chunk_.litlen[b];
        for (unsigned s = LITERAL_SYMBOLS; s < LITLEN_SYMBOLS; ++s) {
            classes[16 + std::min(8u, 32u - unsigned(__builtin_clz(s - 255u)))] += chunk_.litlen[s];
            matches += chunk_.litlen[s];
        }
        for (unsigned j = 0; j < MAX_POS_SYMBOLS; ++j) classes[25 + j] += chunk_.position[j];
        const uint64_t seen = chunk_symbols_ + matches;
        if (block_symbols_ > 0) {
            uint64_t differ = 0;
            for (unsigned c = 0; c < CLASSES; ++c) {
                const uint64_t a = uint64_t(classes[c]) * block_seen_, b = uint64_t(block_[c]) * seen;
                differ += a > b ? a - b : b - a;
            }
            if (2 * differ > seen * block_seen_ || block_symbols_ + chunk_symbols_ > MAX_BLOCK_SYMBOLS) cut();
        }
        for (unsigned c = 0; c < CLASSES; ++c) block_[c] += classes[c];
        for (unsigned s = 0; s < LITLEN_SYMBOLS; ++s) block_counts_.litlen[s] += chunk_.litlen[s];
        for (unsigned j = 0; j < MAX_POS_SYMBOLS; ++j) block_counts_.position[j] += chunk_.position[j];
        chunk_ = BlockCounts{};
        block_seen_ += seen;
        block_symbols_ += chunk_symbols_;
        chunk_symbols_ = 0;
    }
    void cut() {
        cuts_.push_back(block_symbols_);
        if (counts_) counts_->push_back(block_counts_);
        block_counts_ = BlockCounts{};
        std::fill_n(block_, CLASSES, 0u);
        block_seen_ = 0;
        block_symbols_ = 0;
    }

    std::vector<size_t>& cuts_;
    std::vector<BlockCounts>* counts_;
    BlockCounts chunk_ = {}, block_counts_ = {};
    uint32_t block_[CLASSES] = {0};
    uint32_t chunk_symbols_ = 0;
    uint64_t block_seen_ = 0;
    size_t block_symbols_ = 0;
};

// The parse of one piece, bytes [begin, end) of data: the window before
// begin is entered first, and no match reaches past end.
class PieceParser {
public:
    PieceParser(const uint8_t* data, size_t begin, size_t end, int method, const LazyParams& params,
                HashBuckets* finder, std::vector<Symbol>* out, std::vector<size_t>* cuts,
                std::vector<BlockCounts>* counts)
        : data_(data), end_(end), keys_end_(end >= HashBuckets::KEY ? end - HashBuckets::KEY + 1 : 0), p_(params),
          finder_(*finder), out_(*out), cuts_(cuts, counts) {
        const size_t window = max_distance(method);
        finder_.reset(data, end, static_cast<unsigned>(window));
        finder_.skip_range(begin > window ? begin - window : 0, begin);
        entered_ = begin;
    }

    // The symbols of [begin, end): a fast loop while every position it
    // looks at has MAX_MATCH bytes after it (one more for the position
    // after), then the careful tail.
    void parse(size_t begin) {
        size_t i = begin;
        static_assert(unsigned(MAX_MATCH) >= unsigned(HashBuckets::KEY), "a position of the fast loop holds a key");
        if (end_ > MAX_MATCH + 1) i = run<false>(i, end_ - MAX_MATCH - 1);
        run<true>(i, end_);
        cuts_.finish();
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
    // over `best` bytes. Inlined into the loop: a call would save and
    // restore its registers for every position searched.
    template <bool TAIL>
    __attribute__((always_inline)) Found search(size_t q, unsigned depth, unsigned best) {
        if (!keyed<TAIL>(q)) return {0, 0};
        entered_ = q + 1;
        return finder_.find(q, depth, best, p_.nice, p_.far3, limit<TAIL>(q));
    }

    // Parses from i while i < stop; returns where it stopped (stop, or past
    // it by the last match).
    template <bool TAIL>
    size_t run(size_t i, size_t stop) {
        while (i < stop) {
            // The buckets of the position two on are fetched while this one
            // is searched: the next position's search, the lazy one or the
            // one after a literal, follows too soon for a fetch of its own
            // to be of use.
            if (!TAIL) finder_.prefetch(i + 2);
            Found m = search<TAIL>(i, p_.depth, MIN_MATCH - 1);
            if (!worth(m)) {
                cuts_.literal(data_[i]);
                out_.push_back(literal(data_[i++]));
                continue;
            }
            // The fast loop's positions have MAX_MATCH bytes after the
            // position after them too.
            while (m.length < p_.lazy && (TAIL ? i + 1 < end_ : i < stop)) {
                Found next = search<TAIL>(i + 1, p_.lazy_depth, m.length);
                if (!worth(next)) break;
                cuts_.literal(data_[i]);
                out_.push_back(literal(data_[i++]));
                m = next;
            }
            out_.push_back(match(m.length, m.distance));
            cuts_.match(out_.back());
            i += m.length;
            if (i + HashBuckets::KEY <= end_) finder_.prefetch(i);
            // The positions inside the match, those with a key after them:
            // a match of the fast loop may end at end_ too.
            finder_.skip_range(entered_, i);
            entered_ = std::max(entered_, i);
        }
        return i;
    }

    const uint8_t* data_;
    size_t end_;
    size_t keys_end_;  // the positions before it hold a key
    LazyParams p_;
    HashBuckets& finder_;
    size_t entered_;  // the positions before it are in the buckets
    std::vector<Symbol>& out_;
    BlockCuts cuts_;
};

}  // namespace

FastParser::FastParser(uint64_t total) : small_(total <= SMALL_INPUT) {}

size_t FastParser::work() const {
    size_t work = 0;
    for (const auto& finder : finders_)
        if (finder) work += finder->work();
    return work;
}
FastParser::~FastParser() = default;

void FastParser::parse(const uint8_t* data, size_t size, size_t from, int method, unsigned threads,
                       const ProgressFn& progress, std::vector<Symbol>* out, std::vector<size_t>* blocks) {
    run(data, size, from, method, threads, progress, out, blocks, nullptr);
}

void FastParser::parse_coded(const uint8_t* data, size_t size, size_t from, int method, unsigned threads,
                             const ProgressFn& progress, BitWriter* bits) {
    run(data, size, from, method, threads, progress, nullptr, nullptr, bits);
}

namespace {

// Codes the blocks (symbol counts, and the counts of their symbols) of
// the symbols onto *w.
void code_blocks(const std::vector<Symbol>& symbols, const std::vector<size_t>& blocks,
                 const std::vector<BlockCounts>& counts, int method, BitWriter* w) {
    BlockPlan plan;
    size_t at = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        plan_counted_block(counts[k], method, &plan);
        write_block(symbols.data() + at, blocks[k], method, plan, w);
        at += blocks[k];
    }
}

}  // namespace

// Parses the pieces, and either appends their symbols and cuts to *out and
// *blocks or codes them onto *bits.
void FastParser::run(const uint8_t* data, size_t size, size_t from, int method, unsigned threads,
                     const ProgressFn& on_progress, std::vector<Symbol>* out, std::vector<size_t>* blocks,
                     BitWriter* bits) {
    const size_t piece = piece_size(size - from);
    const size_t pieces = (size - from + piece - 1) / piece;
    if (parts_.size() < pieces) parts_.resize(pieces), cuts_.resize(pieces);
    if (bits && coded_.size() < pieces) coded_.resize(pieces);
    const unsigned workers = thread_count(threads);
    if (finders_.size() < workers) finders_.resize(workers);
    // On one thread the pieces go straight onto the output, in order; on
    // more, each into a part of its own, joined after.
    const bool direct = std::min<size_t>(pieces, workers) == 1;
    if (direct && out) out->reserve(out->size() + (size - from) / 3 + 16);
    Progress progress(on_progress);
    run_jobs(pieces, workers, [&](size_t j, size_t t) {
        size_t begin = from + j * piece, end = std::min(size, begin + piece);
        // A part is parsed into vectors of this thread's own and moved into
        // place after: the threads' parts lie side by side, and pushing
        // onto them there would have the threads write to one cache line.
        std::vector<Symbol> symbols;
        std::vector<size_t> cuts;
        if (direct && bits) symbols.swap(symbols_), cuts.swap(piece_cuts_);
        else if (!direct) symbols.swap(parts_[j]), cuts.swap(cuts_[j]);
        if (!direct || bits) {
            symbols.clear(), cuts.clear();
            symbols.reserve((end - begin) / 3 + 16);
        }
        if (!finders_[t]) finders_[t] = std::make_unique<HashBuckets>();
        std::vector<BlockCounts> counts;
        PieceParser(data, begin, end, method, small_ ? LAZY_SMALL : LAZY, finders_[t].get(),
                    direct && !bits ? out : &symbols, direct && !bits ? blocks : &cuts, bits ? &counts : nullptr)
            .parse(begin);
        if (bits) {
            if (direct) {
                code_blocks(symbols, cuts, counts, method, bits);
            } else {
                BitWriter coded;
                code_blocks(symbols, cuts, counts, method, &coded);
                coded_[j] = std::move(coded);
            }
        }
        if (direct && bits) symbols.swap(symbols_), cuts.swap(piece_cuts_);
        else if (!direct) symbols.swap(parts_[j]), cuts.swap(cuts_[j]);
        progress.add(end - begin);
    });
    if (direct) return;
    if (bits) {
        for (size_t j = 0; j < pieces; ++j) {
            bits->append(coded_[j]);
            coded_[j] = BitWriter();
        }
        return;
    }
    size_t total = out->size();
    for (size_t j = 0; j < pieces; ++j) total += parts_[j].size();
    out->reserve(total);
    for (size_t j = 0; j < pieces; ++j) {
        out->insert(out->end(), parts_[j].begin(), parts_[j].end());
        blocks->insert(blocks->end(), cuts_[j].begin(), cuts_[j].end());
    }
}

}  // namespace mksfx
