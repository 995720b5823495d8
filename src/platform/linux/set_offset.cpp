// Writes a linked and stripped stub's own size into its archive offset field.
//
// The stub reads the archive from the end of its own file, and that end is
// known only once the file is final: after linking and stripping. The field
// is the four bytes that follow the tag "KIVSFXOF" in the file; the size goes
// there little-endian, as x86-64 loads it. The tag must occur exactly once,
// so that no other bytes can be taken for the field.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/format_constants.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s STUB\n", argv[0]);
        return 2;
    }
    std::vector<char> file;
    {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read\n", argv[1]);
            return 1;
        }
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t tag_len = OFFSET_TAG_LENGTH;
    size_t at = 0, found = 0;
    for (size_t i = 0; i + tag_len + OFFSET_FIELD_SIZE <= file.size(); ++i)
        if (std::memcmp(&file[i], KIV_OFFSET_TAG, tag_len) == 0) at = i + tag_len, ++found;
    if (found != 1) {
        std::fprintf(stderr, "%s: %zu archive offset fields, want 1\n", argv[1], found);
        return 1;
    }
    unsigned long size = file.size();
    for (int i = 0; i < OFFSET_FIELD_SIZE; ++i) file[at + static_cast<size_t>(i)] = static_cast<char>(size >> (8 * i));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
