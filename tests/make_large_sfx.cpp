// Writes a self-extracting file of one large member for measuring mksfx by
// hand: make_large_sfx stored|compressed SIZE OUT, with the Linux stub of
// this build. A stored member is SIZE zero bytes in a sparse file; a
// compressed one is about SIZE bytes of 'k' in a method 6 stream of a few
// bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "large_sfx.h"
#include "process.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_large_sfx stored|compressed SIZE OUT\n");
        return 2;
    }
    std::string kind = argv[1];
    unsigned long long size = std::strtoull(argv[2], nullptr, 10);
    if (size == 0 || size > 0xFFFFFFFFull || (kind != "stored" && kind != "compressed")) {
        std::fprintf(stderr, "make_large_sfx: SIZE 1 to 4294967295, stored or compressed\n");
        return 2;
    }
    fixture::Bytes stub = fixture::read_file(fixture::build_path("sfxstub"));
    bool ok = kind == "stored" ? fixture::write_large_stored(argv[3], stub, static_cast<uint32_t>(size))
                               : fixture::write_large_compressed(argv[3], stub, static_cast<uint32_t>((size - 1) / 256));
    if (!ok) std::perror(argv[3]);
    return ok ? 0 : 1;
}
