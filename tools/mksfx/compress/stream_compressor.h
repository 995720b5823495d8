// The compressor of methods 4, 5 and 6: LZ77 over a window of 8 KB (4, 5)
// or 64 KB (6), and blocks of canonical prefix codes as the extractor reads
// them.
#ifndef MKSFX_COMPRESS_STREAM_COMPRESSOR_H
#define MKSFX_COMPRESS_STREAM_COMPRESSOR_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "bytes.h"
#include "compress/bit_writer.h"
#include "compress/block_coder.h"
#include "compress/jobs.h"
#include "compress/symbol.h"

namespace mksfx {

// How the symbols are chosen.
enum class Parse {
    FAST,    // lazy matching
    NORMAL,  // one cost-model pass with short chains
    BEST,    // cost-model passes iterated over each block, on all matches
};

struct CompressOptions {
    int method = 6;  // 4, 5 or 6
    Parse parse = Parse::NORMAL;
    // Threads to parse on: 0 for one per core that the process may use,
    // at most eight. The output is the same for any count.
    unsigned threads = 0;
    // Called now and then with the number of input bytes parsed so far;
    // from any of the parsing threads, but never by two at once.
    ProgressFn progress;
};

// The compressor takes its input in segments of SEGMENT_BYTES, each parsed
// with the HISTORY_BYTES before it in view (the widest window) and, so that
// a match near its end finds what it would in the whole input, the
// LOOKAHEAD_BYTES after it. Its memory is bounded by the segments it holds
// (StreamCompressor::SEGMENTS_UNDER_WAY at most): each one's input, its
// symbols (up to four bytes per input byte), its coded bits and the
// parse's tables, whatever the input's size. A segment is a multiple of
// 1 MB, the default parse's runs of 16 chunks of 64 KB, and for --best a
// multiple of its regions, so that the parses make the symbols they would
// make of the whole input; of the default parse and --fast only the cuts
// into blocks fall on the segment's edges (--best carries its last block
// across them), and --fast takes up its lazy matching afresh there.
enum : size_t { SEGMENT_BYTES = 8u << 20, HISTORY_BYTES = 65536, LOOKAHEAD_BYTES = 4096 };

// A member's stream before it is written: the symbols that reproduce the
// input, the symbol count of each block they are cut into, and how the
// blocks' codes are fitted (--best's to header and data).
struct StreamPlan {
    std::vector<Symbol> symbols;
    std::vector<size_t> blocks;
    Fit fit = Fit::DATA;
};

class SegmentPlanner;
class Workers;

// A member's compressed stream, made as its input arrives in pieces of any
// size. On more than one thread the default parse's segments are worked on
// by standing threads (Workers) while the next ones are read: each parsed
// in runs of chunks side by side, then cut into blocks by the thread that
// ends its last run and the blocks coded in parts side by side, the parts'
// bits joined onto the stream in order by the thread that gives the input.
// At most SEGMENTS_UNDER_WAY segments are held at once, so memory stays
// bounded whatever the input's size.
// --fast and --best plan each segment on the thread that gives it, and
// spread their parse over threads of their own.
class StreamCompressor {
public:
    // total: the size of the whole input, by which --best sizes its
    // regions; segment: a multiple of 1 MB (tests give smaller ones than
    // the default, to reach its edges with small inputs).
    StreamCompressor(const CompressOptions& options, uint64_t total, size_t segment = SEGMENT_BYTES);
    // Waits for the work under way (of a stream given up), which refers to
    // the compressor.
    ~StreamCompressor();
    StreamCompressor(const StreamCompressor&) = delete;
    StreamCompressor& operator=(const StreamCompressor&) = delete;

    // Takes the next size bytes of the input, and appends to *out the bytes
    // of the stream that are ready.
    void add(const uint8_t* data, size_t size, Bytes* out);
    // Ends the input and appends the rest of the stream to *out.
    void finish(Bytes* out);

    // The segments a stream holds at most.
    enum : size_t { SEGMENTS_UNDER_WAY = 2 };

private:
    struct Segment;

    void compress_segment(Bytes* out);
    void start_segment(size_t end, size_t keep_from, Bytes* out);
    void parse_group(Segment* s, size_t group);
    void code_segment(Segment* s);
    void code_part(Segment* s, size_t part);
    void segment_done(Segment* s);
    void write_segments(size_t most, Bytes* out);
    void write_blocks(size_t blocks, Bytes* out);

    CompressOptions options_;
    size_t run_;  // chunks per price run of the default parse, by the stream's size
    size_t segment_;
    Bytes buffer_;         // HISTORY_BYTES bytes at most, then the segment and its lookahead
    size_t history_ = 0;   // the bytes of buffer_ before the segment
    uint64_t parsed_ = 0;  // input bytes before the segment
    std::unique_ptr<SegmentPlanner> planner_;  // --fast, --best
    BitWriter writer_;

    // The default parse's segments under way, oldest first, and the pool
    // that works on them (none on one thread: then each is done at once).
    Workers* workers_ = nullptr;
    std::deque<std::unique_ptr<Segment>> segments_;
    std::atomic<bool> given_up_{false};
    std::mutex progress_mutex_;
    uint64_t progressed_ = 0;
};

// The parse and the cuts that the options choose for the size bytes of
// data: the blocks a StreamCompressor writes, segment by segment.
StreamPlan plan_stream(const uint8_t* data, size_t size, const CompressOptions& options, size_t segment = SEGMENT_BYTES);

// The whole compressed stream of size bytes: a StreamCompressor given them
// in one piece.
Bytes compress(const uint8_t* data, size_t size, const CompressOptions& options);

}  // namespace mksfx

#endif
