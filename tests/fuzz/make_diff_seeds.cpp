// Writes the differential fuzz target's compressed seeds: members of every
// method made by the project's compressor, of sizes that cross input fills
// (16 KB of packed data) and cycles (32 KB of output), in fuzz_stub.h's
// built form. The build runs it: make_diff_seeds DIR
#include <cstdio>
#include <string>

#include "archive.h"
#include "compress/stream_compressor.h"
#include "fuzz_stub.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    for (int method : {4, 5, 6}) {
        for (uint32_t size : {33000u, 70000u, 131071u}) {
            mksfx::Bytes content = fixture::varied_data(size, size + static_cast<uint32_t>(method));
            mksfx::CompressOptions options;
            options.method = method;
            mksfx::Bytes input = fuzz::built_input(method, size, mksfx::compress(content.data(), content.size(), options));
            std::string path = dir + "/real-" + std::to_string(method) + "-" + std::to_string(size);
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(input.data(), 1, input.size(), f) != input.size()) {
                std::perror(path.c_str());
                return 1;
            }
            std::fclose(f);
        }
    }
    return 0;
}
