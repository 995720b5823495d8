// Writes the fuzz target's seed corpus: small hand-made members and archives
// that between them reach every part of the header reader, the member loop
// and the decoder. Run by hand: fuzz_corpus tests/fuzz/corpus
#include <cstdio>
#include <string>

#include "archive.h"
#include "fuzz_stub.h"
#include "streams.h"

using namespace fixture;

namespace {

// main sets this once, before the first save, and save puts it in front of each seed's name.
std::string dir;

// A failed open or a short write is only reported, and the run goes on to the next seed.
void save(const std::string& name, const Bytes& data) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::perror(path.c_str());
    if (f) std::fclose(f);
}

// mode must stay below 0x80: with bit 7 set, decode_input would take the first bytes of arc for a
// size and build a header of its own.
Bytes raw(const Bytes& arc, uint8_t mode = 0) {
    Bytes in = {mode};
    in.insert(in.end(), arc.begin(), arc.end());
    return in;
}

// Literals and matches of every distance class in a small member.
Stream mixed(int method) {
    Stream s(method);
    s.flat_block(0);
    s.literals(bytes("abcdefgh"));
    // Lengths 3 to 10 go with the second arguments 1, 2, 2, 4, 8, 16, 32, 64.
    for (unsigned j = 0; j < 8; ++j) s.match(3 + j, j < 2 ? j + 1 : 1u << (j - 1));
    while (s.expected().size() < 300) s.literal(static_cast<uint8_t>(s.expected().size()));
    // The longest length a match can have. Being more than 200, it makes the copy run on into
    // bytes it has itself just written.
    s.match(256, 200);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_corpus DIR\n");
        return 2;
    }
    dir = argv[1];

    // The 7-byte stream of 65,536 equal bytes, for each compressed method.
    for (int method : {4, 5, 6}) {
        BitWriter w;
        // The count 0 stands for 65,536 symbols. Each table names a single code, so the symbols
        // take no bits of their own, and all of them are byte 65, 'A'.
        w.put(0, 16), put_single(w, 5, 0), put_single(w, 9, 65), put_single(w, pos_count_bits(method), 0);
        // 65536 does not fit the two size bytes: both are 0 and bit 2 of the mode byte carries the
        // rest, so method 4 begins with 0x85.
        save("single-" + std::to_string(method), fuzz::built_input(method, 65536, w.finish()));
    }
    for (int method : {4, 5, 6}) {
        Stream s = mixed(method);
        save("mixed-" + std::to_string(method), fuzz::built_input(method, static_cast<uint32_t>(s.expected().size()), s.bytes()));
        save("archive-" + std::to_string(method),
             raw(archive({packed(method, "P", s.bytes(), s.expected()), stored("S", bytes("stored"))})));
    }
    {
        // Escapes, zero runs, a 16-bit code and two blocks.
        Stream s(5);
        Lengths litlen(510, 0);
        // Lengths 1 to 15 leave 1/32768 of the code space, which the two 16-bit codes below fill
        // exactly. Only a to o, z and 256, a match of length 3, have codes, so the first block can
        // use nothing else.
        for (unsigned i = 0; i < 15; ++i) litlen['a' + i] = static_cast<uint8_t>(i + 1);
        litlen['z'] = 16;
        litlen[256] = 16;
        Lengths lenlen(19, 0);
        lenlen[0] = 3, lenlen[1] = 3, lenlen[2] = 3, lenlen[3] = 4, lenlen[4] = 4;
        for (unsigned i = 5; i < 19; ++i) lenlen[i] = static_cast<uint8_t>(i < 11 ? 5 : 7 + (i - 11));
        Lengths pos = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13};
        // 8 counts the symbols up to the next block: four literals, a match, two literals, a
        // match.
        s.block(8, litlen, pos, lenlen);
        s.literals(bytes("abcz"));
        s.match(3, 2);
        s.literals(bytes("oz"));
        s.match(3, 7);
        s.flat_block(4);
        s.literals(bytes("end!"));
        save("codes-5", fuzz::built_input(5, static_cast<uint32_t>(s.expected().size()), s.bytes()));
    }
    {
        Stream s(6);
        s.flat_block(3);
        s.literals(bytes("hi "));
        save("notice-6", fuzz::built_input(6, 3, s.bytes(), true));
    }
    save("stored-built", fuzz::built_input(0, 5, bytes("hello")));
    // A lone end byte, with no member before it.
    save("empty-archive", raw({0}));
    // Mode 0x60 answers Y and puts a writable "A" in the directory, so the first member meets an
    // existing file.
    save("members", raw(archive({stored("A", bytes("new")), directory("D", stored("X", bytes("x")).header.encode()),
                                 stored("!", bytes("note\r\n")), stored("B", bytes("b"))}),
                        0x60));
    Member crc = stored("C", bytes("c"));
    // Replaces the CRC that fits the data, so the data itself is sound and only its check fails.
    crc.header.crc = 1;
    save("crc-error", raw(archive({crc})));
    Member extra = stored("E", bytes("e"));
    extra.header.extra = {1, 2, 3};
    // Mode 0x70: as in "members", but the existing "A" is read-only.
    save("extra-bytes", raw(archive({extra, stored("A", bytes("a"))}), 0x30 | 0x40));
    return 0;
}
