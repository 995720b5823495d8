// Executable inspection: the stub's size from its own headers, read with
// every field checked against the file's end, since list and test take
// any file they are given.
#include "executable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace mksfx {

namespace {

// Little- or big-endian fields of a header that must lie inside the file.
struct Reader {
    const Bytes& file;
    bool big;
    bool ok = true;
    uint64_t get(size_t at, int bytes) {
        if (at + static_cast<size_t>(bytes) > file.size()) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            int k = big ? i : bytes - 1 - i;
            v = (v << 8) | file[at + static_cast<size_t>(k)];
        }
        return v;
    }
};

}  // namespace

ExecutableKind executable_kind(const Bytes& file) {
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return ExecutableKind::MZ;
    if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F')
        return ExecutableKind::ELF;
    return ExecutableKind::NEITHER;
}

long stub_size(const Bytes& file) {
    if (file.size() >= 28 && file[0] == 'M' && file[1] == 'Z') {
        Reader r{file, false};
        uint64_t last = r.get(2, 2), pages = r.get(4, 2);
        if (pages == 0) return -1;
        return static_cast<long>(pages * 512 - (last != 0 ? 512 - last : 0));
    }
    if (file.size() >= 52 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') {
        bool wide = file[4] == 2;
        Reader r{file, file[5] == 2};
        // Field offsets of the file header, 32-bit layout then 64-bit layout.
        uint64_t phoff = wide ? r.get(32, 8) : r.get(28, 4);
        uint64_t shoff = wide ? r.get(40, 8) : r.get(32, 4);
        uint64_t phentsize = r.get(wide ? 54 : 42, 2), phnum = r.get(wide ? 56 : 44, 2);
        uint64_t shentsize = r.get(wide ? 58 : 46, 2), shnum = r.get(wide ? 60 : 48, 2);
        uint64_t end = (wide ? 64 : 52);
        end = std::max(end, phoff + phnum * phentsize);
        if (shnum != 0) end = std::max(end, shoff + shnum * shentsize);
        for (uint64_t i = 0; i < phnum && r.ok; ++i) {
            size_t at = static_cast<size_t>(phoff + i * phentsize);
            uint64_t offset = wide ? r.get(at + 8, 8) : r.get(at + 4, 4);
            uint64_t filesz = wide ? r.get(at + 32, 8) : r.get(at + 16, 4);
            end = std::max(end, offset + filesz);
        }
        if (!r.ok || end > file.size()) return -1;
        return static_cast<long>(end);
    }
    return -1;
}

}  // namespace mksfx
