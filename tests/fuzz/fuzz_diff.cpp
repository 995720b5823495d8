// Differential fuzz target: the fast path against the exact decoder. The
// input becomes an archive as for fuzz_stub (fuzz_stub.h); it runs through
// the whole stub twice on the in-memory host, once with the exact decoder
// alone and once with the fast path, and any observable difference between
// the two runs (twin.h) is a finding. The seeds include real streams from
// the project's compressor, long enough to cross several input fills and
// cycles, which the fuzzer then flips, cuts and splices.
#include <cstdio>
#include <cstdlib>

#include "fuzz_stub.h"
#include "twin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in = fuzz::decode_input(data, size);
    if (size == 0 || !fuzz::sizes_bounded(in.archive)) return -1;  // -1: not added to the corpus
    if (in.file_a) {
        // The directory's file "A" plays no part in decoding; the twin runs
        // start from an empty directory.
        return -1;
    }
    twin::Result r = twin::run_both(in.archive, 0, in.keys);
    if (!r.difference.empty()) {
        std::fprintf(stderr, "exact and fast runs differ: %s\n", r.difference.c_str());
        std::abort();
    }
    return 0;
}
