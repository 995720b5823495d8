// The compressor: the parse that the options choose, the cuts into blocks,
// and the blocks written.
//
//   match finding  match/hash_buckets.h: buckets of the latest positions
//                  of each hash, for --fast; match/rows.h: rows of recent
//                  positions, for the default parse; match/binary_trees.h:
//                  binary trees, for --best;
//   parsing        parse/fast_parse: lazy matching with no prices, for
//                  --fast, its blocks cut as it goes by a cheap statistic;
//                  parse/cost_parse: a shortest path over the positions
//                  priced by statistics of a parse made before, once over
//                  each 64 KB chunk; parse/best_parse: such paths iterated
//                  over each block, for --best;
//   block coding   block_splitter: where fresh codes pay for their headers;
//                  block_coder: each block with the cheapest form of every
//                  header field, and its exact size, which the splitter and
//                  --best's passes weigh their choices by;
//   threads        the default parse's segments on the standing threads
//                  of jobs.h (Workers): runs of chunks side by side, the
//                  cuts made by the thread that ends a segment's last run,
//                  the blocks coded in parts side by side, the parts' bits
//                  joined in order by the thread that gives the input.
//
// The stream written is exactly what the extractor reads: per block a 16-bit
// symbol count, the length-of-lengths table, the literal/length lengths sent
// through it, the position table, then the symbols; no end mark, the member
// ending at its original size.
#include "compress/stream_compressor.h"

#include <algorithm>
#include <utility>

#include "compress/block_coder.h"
#include "compress/block_splitter.h"
#include "compress/parse/best_parse.h"
#include "compress/parse/cost_parse.h"
#include "compress/parse/fast_parse.h"

namespace mksfx {

// The parse and the cuts of a stream, one segment after the other, with
// the blocks not yet written.
class SegmentPlanner {
public:
    // --best's regions, parsed side by side, are pieces of the whole
    // input's size: up to 2 MB, at least 8 of an input (as many as the
    // threads can be). Each edge between regions costs a cut and matches
    // that cannot cross it: pieces of up to 1 MB, 16 of an input, come
    // out some 0.009% larger on the benchmarks' mix, for the same work.
    SegmentPlanner(const CompressOptions& options, uint64_t total)
        : options_(options),
          region_(piece_size(total, BEST_REGION, BEST_REGIONS)),
          run_(price_run_chunks(total)),
          fast_(total) {
        plan.fit = options.parse == Parse::BEST ? Fit::TOTAL : Fit::DATA;
    }

    StreamPlan plan;

    // The segment length to use for one of about `segment` bytes: for
    // --best a whole number of regions, so that they fall where they would
    // in the whole input.
    size_t segment_length(size_t segment) const {
        return options_.parse == Parse::BEST ? std::max<size_t>(1, segment / region_) * region_ : segment;
    }

    // Plans bytes [begin, end) of the size bytes at data (the bytes before
    // begin are its history, those after end its lookahead), appending to
    // plan. progress, if set, is told of the segment's bytes parsed.
    // With bits, --fast codes its blocks onto them rather than planning
    // them.
    void add(const uint8_t* data, size_t size, size_t begin, size_t end, const ProgressFn& progress,
             BitWriter* bits = nullptr) {
        const int method = options_.method;
        if (options_.parse == Parse::FAST) {
            // Cut into blocks as it goes, and parsed straight onto the
            // plan's end or coded.
            if (bits)
                fast_.parse_coded(data, end, begin, method, options_.threads, progress, bits);
            else
                fast_.parse(data, end, begin, method, options_.threads, progress, &plan.symbols, &plan.blocks);
            return;
        }
        if (options_.parse == Parse::BEST) return add_best(data, size, begin, end, progress);
        std::vector<Symbol> symbols = cost_parse(data, size, begin, end, method, run_, options_.threads, progress);
        std::vector<size_t> blocks = split_blocks(symbols.data(), symbols.size(), method);
        append(std::move(symbols), blocks.begin(), blocks.end());
    }

    // The blocks at the front of the plan that no later segment changes:
    // all but --best's last, which may yet be cut again with the next
    // segment's first.
    size_t settled() const {
        return options_.parse == Parse::BEST && !plan.blocks.empty() ? plan.blocks.size() - 1 : plan.blocks.size();
    }

private:
    void append(std::vector<Symbol>&& symbols, std::vector<size_t>::const_iterator first,
                std::vector<size_t>::const_iterator last) {
        if (plan.symbols.empty())
            plan.symbols = std::move(symbols);
        else
            plan.symbols.insert(plan.symbols.end(), symbols.begin(), symbols.end());
        plan.blocks.insert(plan.blocks.end(), first, last);
    }

    // --best: the segment's regions parsed side by side, each cut into
    // blocks of its own; then the cuts on either side of each seam between
    // regions refined together, by exact sizes, so that a block may reach
    // across a seam.
    void add_best(const uint8_t* data, size_t size, size_t begin, size_t end, const ProgressFn& on_progress) {
        const int method = options_.method;
        const size_t regions = (end - begin + region_ - 1) / region_;
        std::vector<ParsedRegion> parts(regions);
        Progress progress(on_progress);
        run_jobs(regions, options_.threads, [&](size_t r, size_t) {
            size_t from = begin + r * region_, to = std::min(end, from + region_);
            parts[r] = best_parse_region(data, size, from, to, method);
            progress.add(to - from);
        });
        for (ParsedRegion& part : parts) {
            if (!plan.blocks.empty() && !part.blocks.empty()) {
                // The last block so far and the region's first, as a pair.
                size_t last = plan.blocks.back();
                std::vector<Symbol> pair(plan.symbols.end() - static_cast<long>(last), plan.symbols.end());
                pair.insert(pair.end(), part.symbols.begin(), part.symbols.begin() + static_cast<long>(part.blocks[0]));
                std::vector<size_t> cuts = refine_cuts(pair, {last, part.blocks[0]}, method, FITTED_BLOCK_CREDIT);
                plan.blocks.pop_back();
                plan.blocks.insert(plan.blocks.end(), cuts.begin(), cuts.end());
                append(std::move(part.symbols), part.blocks.begin() + 1, part.blocks.end());
            } else {
                append(std::move(part.symbols), part.blocks.begin(), part.blocks.end());
            }
        }
    }

    enum : size_t { BEST_REGION = 2u << 20, BEST_REGIONS = MAX_THREADS };

    CompressOptions options_;
    size_t region_;
    size_t run_;  // chunks per price run of the default parse
    FastParser fast_;
};

namespace {

// The progress of a segment's parse as that of the whole input: `before`
// bytes came before the segment.
ProgressFn progress_from(const ProgressFn& progress, const uint64_t* before) {
    if (!progress) return nullptr;
    return [&progress, before](size_t done) { progress(static_cast<size_t>(*before + done)); };
}

}  // namespace

// A segment of the default parse under way: its bytes with their history
// and lookahead, the symbols of its groups of runs, then its coded blocks.
// Each group's symbols grow as they are made, so that memory (and address
// space) follows what the parse makes, not the most it could.
struct StreamCompressor::Segment {
    Bytes input;
    size_t begin = 0, end = 0;  // the segment within input
    size_t runs = 0, per_group = 0;
    std::vector<std::vector<Symbol>> parts;  // of each group of runs, then all of them in parts[0]
    std::vector<std::exception_ptr> failed;  // the failure of each group of runs, then of the cutting
    std::atomic<size_t> left{0};             // groups of runs not yet parsed
    // The blocks, coded in parts of whole blocks side by side: each part's
    // first block and first symbol (and one past the last), its bits and
    // its failure.
    std::vector<size_t> blocks, first_block, first_symbol;
    std::vector<BitWriter> bits;
    std::vector<std::exception_ptr> coding_failed;
    std::atomic<size_t> coding{0};  // parts not yet coded
    std::atomic<bool> done{false};
};

namespace {

// The symbols a part of a segment's blocks holds at least, but for the
// last: enough that a part's coding outweighs handing it to a thread.
enum : size_t { CODING_PART = 1u << 18 };

}  // namespace

StreamCompressor::StreamCompressor(const CompressOptions& options, uint64_t total, size_t segment)
    : options_(options), run_(price_run_chunks(total)), planner_(std::make_unique<SegmentPlanner>(options, total)) {
    segment_ = planner_->segment_length(segment);
    if (options.parse == Parse::NORMAL) {
        planner_.reset();
        const unsigned threads = thread_count(options.threads);
        if (threads > 1) workers_ = &Workers::shared(threads);
    }
    buffer_.reserve(static_cast<size_t>(std::min<uint64_t>(total, HISTORY_BYTES + segment_ + LOOKAHEAD_BYTES)));
}

StreamCompressor::~StreamCompressor() {
    if (workers_ == nullptr) return;
    given_up_ = true;
    workers_->wait_until([this] {
        for (const auto& s : segments_)
            if (!s->done) return false;
        return true;
    });
}

void StreamCompressor::add(const uint8_t* data, size_t size, Bytes* out) {
    const size_t capacity = HISTORY_BYTES + segment_ + LOOKAHEAD_BYTES;
    while (size > 0) {
        size_t n = std::min(size, capacity - buffer_.size());
        buffer_.insert(buffer_.end(), data, data + n);
        data += n, size -= n;
        // A segment goes once its lookahead is in: the input may end
        // within it, and then the segment is parsed with less.
        if (buffer_.size() == capacity) {
            compress_segment(out);
            if (planner_) write_blocks(planner_->settled(), out);
        }
    }
    if (!planner_) write_segments(SEGMENTS_UNDER_WAY, out);
}

void StreamCompressor::finish(Bytes* out) {
    while (buffer_.size() > history_) compress_segment(out);
    if (planner_) write_blocks(planner_->plan.blocks.size(), out);
    else write_segments(0, out);
    Bytes tail = writer_.finish();
    out->insert(out->end(), tail.begin(), tail.end());
}

// Parses the segment at the front of the buffer, then keeps its last
// HISTORY_BYTES bytes and its lookahead for the next one.
void StreamCompressor::compress_segment(Bytes* out) {
    const size_t length = std::min(segment_, buffer_.size() - history_);
    const size_t end = history_ + length;
    const size_t keep_from = end > HISTORY_BYTES ? end - HISTORY_BYTES : 0;
    if (!planner_) {
        start_segment(end, keep_from, out);
    } else {
        planner_->add(buffer_.data(), buffer_.size(), history_, end, progress_from(options_.progress, &parsed_),
                      &writer_);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(keep_from));
    }
    parsed_ += length;
    history_ = end - keep_from;
}

// The default parse: the buffer becomes the segment's own input, and the
// next buffer starts from the bytes it keeps. On one thread the segment is
// parsed and coded at once; else its groups of runs go to the pool, once
// fewer than SEGMENTS_UNDER_WAY segments are held. The stream written so
// far goes to *out.
void StreamCompressor::start_segment(size_t end, size_t keep_from, Bytes* out) {
    write_segments(SEGMENTS_UNDER_WAY - 1, out);
    auto s = std::make_unique<Segment>();
    s->input = std::move(buffer_);
    s->begin = history_;
    s->end = end;
    buffer_.assign(s->input.begin() + static_cast<long>(keep_from), s->input.end());
    s->runs = price_runs(s->begin, s->end, run_);
    const size_t groups = workers_ == nullptr ? 1 : std::max<size_t>(s->runs, 1);
    s->per_group = (s->runs + groups - 1) / groups;
    s->parts.resize(groups);
    s->failed.resize(groups + 1);
    s->left = groups;
    Segment* segment = s.get();
    segments_.push_back(std::move(s));
    if (workers_ == nullptr) {
        parse_group(segment, 0);
        return;
    }
    // The longest runs go first, so that the threads end on short ones
    // together; among runs of one length those of the longer segment, whose
    // cutting into blocks, on one thread, waits for its last run.
    static_assert(SEGMENT_BYTES < (uint64_t(1) << 32), "a segment's length fits below the run's");
    const uint64_t length = segment->end - segment->begin;
    for (size_t g = 0; g < groups; ++g) {
        const uint64_t bytes = price_runs_bytes(segment->begin, segment->end, run_, g * segment->per_group,
                                                std::min(segment->runs, (g + 1) * segment->per_group));
        workers_->submit([this, segment, g] { parse_group(segment, g); }, bytes << 32 | length);
    }
}

// One group of a segment's runs; the last group to end codes the segment.
void StreamCompressor::parse_group(Segment* s, size_t group) {
    if (!given_up_) {
        try {
            ProgressFn chunk_done = nullptr;
            if (options_.progress)
                chunk_done = [this](size_t bytes) {
                    std::lock_guard<std::mutex> lock(progress_mutex_);
                    progressed_ += bytes;
                    options_.progress(static_cast<size_t>(progressed_));
                };
            parse_price_runs(s->input.data(), s->input.size(), s->begin, s->end, options_.method, run_,
                             group * s->per_group, std::min(s->runs, (group + 1) * s->per_group), chunk_done,
                             &s->parts[group]);
        } catch (...) {
            s->failed[group] = std::current_exception();
        }
    }
    if (--s->left > 0) return;
    code_segment(s);
}

// Marks the segment done, for the thread that waits on it.
void StreamCompressor::segment_done(Segment* s) {
    std::vector<std::vector<Symbol>>().swap(s->parts);
    s->done = true;
    if (workers_) workers_->changed();
}

// bits.
// The segment's symbols cut into blocks, and the blocks coded in parts
// side by side, each into bits of its own.
void StreamCompressor::code_segment(Segment* s) {
    bool failed = given_up_.load();
    for (const std::exception_ptr& f : s->failed) failed = failed || f;
    if (failed) return segment_done(s);
    try {
        // The groups' symbols in one array, each group freed once copied.
        std::vector<Symbol>& symbols = s->parts[0];
        size_t total = 0;
        for (const auto& part : s->parts) total += part.size();
        symbols.reserve(total);
        for (size_t g = 1; g < s->parts.size(); ++g) {
            symbols.insert(symbols.end(), s->parts[g].begin(), s->parts[g].end());
            std::vector<Symbol>().swap(s->parts[g]);
        }
        s->blocks = split_blocks(symbols.data(), total, options_.method);
        s->first_block.assign(1, 0);
        s->first_symbol.assign(1, 0);
        for (size_t b = 0, at = 0; b < s->blocks.size(); ++b) {
            at += s->blocks[b];
            // On one thread, one part.
            if (b + 1 == s->blocks.size() || (workers_ && at - s->first_symbol.back() >= CODING_PART)) {
                s->first_block.push_back(b + 1);
                s->first_symbol.push_back(at);
            }
        }
        const size_t parts = s->first_block.size() - 1;
        s->bits.resize(parts);
        s->coding_failed.resize(parts);
        s->coding = parts;
    } catch (...) {
        s->failed.back() = std::current_exception();
        return segment_done(s);
    }
    if (s->coding == 0) return segment_done(s);
    for (size_t part = 1; part < s->bits.size(); ++part) {
        try {
            workers_->submit([this, s, part] { code_part(s, part); }, Workers::FIRST);
        } catch (...) {
            code_part(s, part);  // no room to queue it: coded here
        }
    }
    code_part(s, 0);
}

// One part of a segment's blocks; the last part to end marks it done.
void StreamCompressor::code_part(Segment* s, size_t part) {
    if (!given_up_) {
        try {
            const Symbol* symbols = s->parts[0].data();
            BlockPlan block;
            for (size_t b = s->first_block[part], at = s->first_symbol[part]; b < s->first_block[part + 1]; ++b) {
                plan_block(symbols + at, s->blocks[b], options_.method, &block);
                write_block(symbols + at, s->blocks[b], options_.method, block, &s->bits[part]);
                at += s->blocks[b];
            }
        } catch (...) {
            s->coding_failed[part] = std::current_exception();
        }
    }
    if (--s->coding == 0) segment_done(s);
}

// Joins the bits of the segments at the front that are done onto the
// stream, and hands over its whole bytes; waits for those at the front
// while more than `most` are held. A segment's failure goes to the caller.
void StreamCompressor::write_segments(size_t most, Bytes* out) {
    while (!segments_.empty()) {
        Segment* s = segments_.front().get();
        if (!s->done) {
            if (segments_.size() <= most) break;
            workers_->wait_until([s] { return s->done.load(); });
        }
        for (const std::exception_ptr& failed : s->failed)
            if (failed) std::rethrow_exception(failed);
        for (const std::exception_ptr& failed : s->coding_failed)
            if (failed) std::rethrow_exception(failed);
        for (const BitWriter& bits : s->bits) writer_.append(bits, out);
        segments_.pop_front();
    }
    writer_.take(out);
}

// Writes the plan's first blocks and hands over the whole bytes written.
void StreamCompressor::write_blocks(size_t blocks, Bytes* out) {
    StreamPlan& plan = planner_->plan;
    size_t at = 0;
    BlockPlan block;
    for (size_t b = 0; b < blocks; ++b) {
        plan_block(plan.symbols.data() + at, plan.blocks[b], options_.method, &block, plan.fit);
        write_block(plan.symbols.data() + at, plan.blocks[b], options_.method, block, &writer_);
        at += plan.blocks[b];
    }
    // The storage stays for the next segment's symbols.
    plan.symbols.erase(plan.symbols.begin(), plan.symbols.begin() + static_cast<long>(at));
    plan.blocks.erase(plan.blocks.begin(), plan.blocks.begin() + static_cast<long>(blocks));
    writer_.take(out);
}

StreamPlan plan_stream(const uint8_t* data, size_t size, const CompressOptions& options, size_t segment) {
    SegmentPlanner planner(options, size);
    segment = planner.segment_length(segment);
    uint64_t before = 0;
    const ProgressFn progress = progress_from(options.progress, &before);
    // The same bytes around each segment as a StreamCompressor has.
    for (; before < size; before += segment) {
        const size_t begin = static_cast<size_t>(before), end = std::min(size, begin + segment);
        const size_t from = begin - std::min<size_t>(begin, HISTORY_BYTES), to = std::min(size, end + LOOKAHEAD_BYTES);
        planner.add(data + from, to - from, begin - from, end - from, progress);
    }
    return std::move(planner.plan);
}

Bytes compress(const uint8_t* data, size_t size, const CompressOptions& options) {
    StreamCompressor compressor(options, size);
    Bytes out;
    compressor.add(data, size, &out);
    compressor.finish(&out);
    return out;
}

}  // namespace mksfx
