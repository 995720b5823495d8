// Writes fuzz_read's seed corpus: self-extracting files made by the
// builder's library, a few KB each: the MS-DOS stub and small ELF wrappers
// (both byte orders and widths) in front of archives of every method, a
// notice, a directory entry, names the extractor refuses or warns of, and
// an archive cut short. Run by hand:
//   fuzz_read_seeds build/sfxstub.exe tests/fuzz/read-corpus
#include <cstdio>
#include <string>
#include <vector>

#include "archive/member_writer.h"
#include "archive/name_field.h"
#include "compress/stream_compressor.h"
#include "files/inputs.h"
#include "process.h"

using mksfx::Bytes;

namespace {

std::string dir;

void save(const std::string& name, const Bytes& data) { fixture::write_file(dir + "/" + name, data); }

Bytes text(size_t size, unsigned seed) {
    static const char* const words[] = {"member ", "window ", "the ", "of ", "block ", "\r\n", "code "};
    Bytes out;
    for (unsigned x = seed; out.size() < size; x = x * 1103515245u + 12345u) {
        const char* w = words[(x >> 16) % 7];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(size);
    return out;
}

mksfx::Member member(const std::string& name, const Bytes& content, int method) {
    mksfx::CompressOptions options;
    return mksfx::make_member(name, content, (12 << 11) | (30 << 5), (46 << 9) | (6 << 5) | 1, method, options);
}

// A 64-byte (wide) or 52-byte ELF header with one program header over the
// whole wrapper, and the name field after them: the smallest stub of this
// layout that list and test take.
Bytes elf_wrapper(bool wide, bool big) {
    Bytes b(wide ? 200 : 160, 0);
    auto put = [&](size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(big ? bytes - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = wide ? 2 : 1, b[5] = big ? 2 : 1;
    size_t ph = wide ? 64 : 52;
    if (wide) {
        put(32, ph, 8), put(54, 56, 2), put(56, 1, 2);
        put(ph + 8, 0, 8), put(ph + 32, b.size(), 8);
    } else {
        put(28, ph, 4), put(42, 32, 2), put(44, 1, 2);
        put(ph + 4, 0, 4), put(ph + 16, b.size(), 4);
    }
    const std::string field = "Rename to T.SFX";
    std::copy(field.begin(), field.end(), b.end() - 24);
    return b;
}

Bytes make(const Bytes& stub, const std::vector<mksfx::Member>& members, bool end_byte = true) {
    // The stub with its name field set, then each member's header and data,
    // then the zero byte that ends the archive, as a build writes them.
    Bytes out = stub;
    if (!mksfx::set_name_field(out, "T.SFX")) std::fprintf(stderr, "the stub has no name field\n");
    for (const mksfx::Member& m : members) {
        Bytes h = m.header.encode();
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    if (end_byte) out.push_back(0);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_read_seeds SFXSTUB.EXE DIR\n");
        return 2;
    }
    Bytes dos;
    struct stat st;
    std::string error;
    if (!mksfx::read_whole(argv[1], &dos, &st, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    dir = argv[2];
    Bytes notice = text(60, 1);
    save("dos-methods", make(dos, {member("!", notice, 0), member("A.TXT", text(700, 2), 6),
                                   member("B.TXT", text(500, 3), 5), member("C.TXT", text(400, 4), 4),
                                   member("D.BIN", {1, 2, 3}, 0)}));
    save("dos-names", make(dos, {member("SUB\\A.TXT", text(50, 5), 0), member("a.txt", text(50, 6), 6),
                                 member("A.TXT", {}, 0), member("DOCS/", {}, 0), member("CON.TXT", {'x'}, 0),
                                 member("..\\X", {'y'}, 0)}));
    save("dos-cut-short", make(dos, {member("A.TXT", text(300, 7), 6), member("B.TXT", text(30, 8), 0)}, false));
    save("elf64-le", make(elf_wrapper(true, false), {member("a/b.txt", text(900, 9), 6), member("c.txt", text(90, 1), 0),
                                                    member("../d", {'z'}, 0)}));
    save("elf32-be", make(elf_wrapper(false, true), {member("x.txt", text(600, 2), 5), member("dir/", {}, 0),
                                                    member("x.txt", text(10, 3), 0), member("/abs", {}, 0)}));
    return 0;
}
