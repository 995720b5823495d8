// The parse of --fast: at each position the longest match of a few
// candidates, put off while the next position has a longer one, and the
// cuts into blocks, made as the symbols are.
#ifndef MKSFX_COMPRESS_PARSE_FAST_PARSE_H
#define MKSFX_COMPRESS_PARSE_FAST_PARSE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "compress/bit_writer.h"
#include "compress/jobs.h"
#include "compress/symbol.h"

namespace mksfx {

class HashBuckets;

// The lazy parse, with its tables and buffers kept from one call to the
// next: a stream parses segment after segment, and fresh memory for each
// would cost its page faults every time.
class FastParser {
public:
    // total: the size of the whole input, by which the search's depth is
    // chosen.
    explicit FastParser(uint64_t total);
    ~FastParser();
    FastParser(const FastParser&) = delete;
    FastParser& operator=(const FastParser&) = delete;

    // Appends to *out the symbols that reproduce bytes [begin, size) of
    // data under the method's window, matches reaching back before begin,
    // parsed in pieces side by side on up to `threads` threads (0: one per
    // core, at most eight), and to *blocks the symbol count of each block
    // they are cut into (at most MAX_BLOCK_SYMBOLS; no block spans two
    // pieces); the same symbols and cuts for any count. progress, if set,
    // is told of each piece done.
    void parse(const uint8_t* data, size_t size, size_t begin, int method, unsigned threads,
               const ProgressFn& progress, std::vector<Symbol>* out, std::vector<size_t>* blocks);

    // The same parse, its blocks coded onto *bits: each piece's by the
    // thread that parsed it, while its symbols are at hand, the pieces'
    // bits joined in order.
    void parse_coded(const uint8_t* data, size_t size, size_t begin, int method, unsigned threads,
                     const ProgressFn& progress, BitWriter* bits);

    // The searches and the candidates they tried so far: a measure of the
    // parse's work.
    size_t work() const;

private:
    void run(const uint8_t* data, size_t size, size_t begin, int method, unsigned threads, const ProgressFn& progress,
             std::vector<Symbol>* out, std::vector<size_t>* blocks, BitWriter* bits);

    std::vector<std::vector<Symbol>> parts_;
    std::vector<std::vector<size_t>> cuts_;  // the blocks of each part
    std::vector<BitWriter> coded_;           // the bits of each part
    std::vector<Symbol> symbols_;            // a piece's, on one thread
    std::vector<size_t> piece_cuts_;
    std::vector<std::unique_ptr<HashBuckets>> finders_;  // one per thread
    bool small_;
};

}  // namespace mksfx

#endif
