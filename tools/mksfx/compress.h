// The compressor of methods 4, 5 and 6: LZ77 over a window of 8 KB (4, 5)
// or 64 KB (6), and blocks of canonical prefix codes as the extractor reads
// them.
#ifndef MKSFX_COMPRESS_H
#define MKSFX_COMPRESS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format.h"
#include "jobs.h"
#include "symbol.h"

namespace mksfx {

// How the symbols are chosen.
enum class Parse {
    FAST,    // lazy matching
    NORMAL,  // one cost-model pass with short chains
    BEST,    // that pass iterated over each block, with long chains
};

struct CompressOptions {
    int method = 6;  // 4, 5 or 6
    Parse parse = Parse::NORMAL;
    // Called now and then with the number of input bytes parsed so far;
    // from any of the parsing threads, but never by two at once.
    ProgressFn progress;
};

// The parse: literals and matches that reproduce the input.
std::vector<Symbol> parse(const uint8_t* data, size_t size, const CompressOptions& options);

// The whole compressed stream of a member. blocks, when given, receives
// the symbol count of each block.
Bytes compress(const uint8_t* data, size_t size, const CompressOptions& options,
               std::vector<size_t>* blocks = nullptr);

}  // namespace mksfx

#endif
