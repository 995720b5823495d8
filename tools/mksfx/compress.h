// The compressor of methods 4, 5 and 6: LZ77 over a window of 8 KB (4, 5)
// or 64 KB (6), and blocks of canonical prefix codes as the extractor reads
// them.
#ifndef MKSFX_COMPRESS_H
#define MKSFX_COMPRESS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytes.h"
#include "jobs.h"
#include "symbol.h"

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

// A member's stream before it is written: the symbols that reproduce the
// input, and the symbol count of each block they are cut into.
struct StreamPlan {
    std::vector<Symbol> symbols;
    std::vector<size_t> blocks;
};

// The parse and the cuts that the options choose for the size bytes of data.
StreamPlan plan_stream(const uint8_t* data, size_t size, const CompressOptions& options);

// The whole compressed stream of a member: plan_stream's blocks, written.
Bytes compress(const uint8_t* data, size_t size, const CompressOptions& options);

}  // namespace mksfx

#endif
