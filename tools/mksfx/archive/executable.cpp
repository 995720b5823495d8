// Executable inspection: the stub's size from its own headers. Every field
// is outside input (list and test take any file they are given), so each
// offset is added and multiplied with an overflow check and every read is
// checked against the file's end before it is made.
#include "archive/executable.h"

#include <algorithm>

namespace mksfx {

namespace {

// Little- or big-endian fields of a header read from the file: the first
// field that does not lie inside the file clears ok, and later ones read 0.
struct Fields {
    const ByteSource& file;
    bool big;
    bool ok = true;
    uint64_t get(uint64_t at, int bytes) {
        uint8_t b[8];
        if (!ok || !file.read(at, b, static_cast<size_t>(bytes))) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | b[big ? i : bytes - 1 - i];
        return v;
    }
};

// a + b * c, false when it does not fit in 64 bits.
bool extent(uint64_t a, uint64_t b, uint64_t c, uint64_t* out) {
    uint64_t product;
    return !__builtin_mul_overflow(b, c, &product) && !__builtin_add_overflow(a, product, out);
}

bool too_large(uint64_t declared, const ByteSource& file, std::string* why) {
    *why = "its executable headers declare " + std::to_string(declared) + " bytes, more than the file's " +
           std::to_string(file.size);
    return false;
}

bool overflow(std::string* why) {
    *why = "its executable headers declare an offset past 2^64";
    return false;
}

// MZ: bytes in the last page at 2, pages at 4. A last-page count of 0
// means a full page; one above 511 or no pages at all is no such header.
bool mz_size(const ByteSource& file, uint64_t* size, std::string* why) {
    Fields f{file, false};
    uint64_t last = f.get(2, 2), pages = f.get(4, 2);
    f.get(26, 2);  // the header's fixed part ends at 28
    if (!f.ok || pages == 0 || last > 511) {
        *why = "its MS-DOS executable header is cut short or unsound";
        return false;
    }
    *size = pages * 512 - (last != 0 ? 512 - last : 0);
    return *size <= file.size || too_large(*size, file, why);
}

// The offset of a PE header, from the MZ header's word at 3Ch: "PE\0\0"
// must stand there, inside the file; 0 when it does not.
uint64_t pe_header(const ByteSource& file) {
    Fields f{file, false};
    uint64_t at = f.get(0x3C, 4);
    uint8_t sig[4];
    if (!f.ok || at < 0x40 || !file.read(at, sig, 4)) return 0;
    return sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0 ? at : 0;
}

// PE: the file header's section count and optional header size, then each
// section's raw size (at 16 in its 40 bytes) and raw offset (at 20). A
// section with no file bytes ends nowhere.
bool pe_size(const ByteSource& file, uint64_t pe, uint64_t* size, std::string* why) {
    Fields f{file, false};
    uint64_t sections = f.get(pe + 6, 2), optional = f.get(pe + 20, 2);
    uint64_t table = pe + 24 + optional;
    uint64_t end = table + 40 * sections;
    if (!f.ok) {
        *why = "its PE header is cut short";
        return false;
    }
    if (end > file.size) return too_large(end, file, why);
    for (uint64_t i = 0; i < sections; ++i) {
        uint64_t raw = f.get(table + 40 * i + 16, 4), at = f.get(table + 40 * i + 20, 4);
        if (raw != 0) end = std::max(end, at + raw);
    }
    if (!f.ok) return false;
    *size = end;
    return end <= file.size || too_large(end, file, why);
}

bool elf_size(const ByteSource& file, uint64_t* size, std::string* why) {
    uint8_t ident[6];
    *why = "its ELF header is cut short or unsound";
    if (!file.read(0, ident, sizeof ident) || (ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
        return false;
    bool wide = ident[4] == 2;
    Fields f{file, ident[5] == 2};
    // Field offsets of the file header, 32-bit layout then 64-bit layout.
    uint64_t header = wide ? 64 : 52;
    uint64_t phoff = wide ? f.get(32, 8) : f.get(28, 4);
    uint64_t shoff = wide ? f.get(40, 8) : f.get(32, 4);
    uint64_t phentsize = f.get(wide ? 54 : 42, 2), phnum = f.get(wide ? 56 : 44, 2);
    uint64_t shentsize = f.get(wide ? 58 : 46, 2), shnum = f.get(wide ? 60 : 48, 2);
    f.get(header - 2, 2);
    // A program header holds p_offset and p_filesz within its first 56
    // bytes (32 in the 32-bit layout); a smaller entry is no program header.
    if (!f.ok || (phnum != 0 && phentsize < (wide ? 56u : 32u))) return false;
    uint64_t end = header, e;
    if (!extent(phoff, phnum, phentsize, &e)) return overflow(why);
    end = std::max(end, e);
    if (shnum != 0) {
        if (!extent(shoff, shnum, shentsize, &e)) return overflow(why);
        end = std::max(end, e);
    }
    // The table itself must lie inside the file before its entries are read.
    if (end > file.size) return too_large(end, file, why);
    for (uint64_t i = 0; i < phnum; ++i) {
        uint64_t at = phoff + i * phentsize;  // inside the table, checked above
        uint64_t offset = wide ? f.get(at + 8, 8) : f.get(at + 4, 4);
        uint64_t filesz = wide ? f.get(at + 32, 8) : f.get(at + 16, 4);
        if (!f.ok) return false;
        if (!extent(offset, filesz, 1, &e)) return overflow(why);
        end = std::max(end, e);
    }
    *size = end;
    return end <= file.size || too_large(end, file, why);
}

}  // namespace

ExecutableKind executable_kind(const ByteSource& file) {
    uint8_t magic[4] = {};
    if (!file.read(0, magic, std::min<uint64_t>(file.size, 4))) return ExecutableKind::NEITHER;
    if (magic[0] == 'M' && magic[1] == 'Z') return pe_header(file) != 0 ? ExecutableKind::PE : ExecutableKind::MZ;
    if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') return ExecutableKind::ELF;
    return ExecutableKind::NEITHER;
}

ExecutableKind executable_kind(const Bytes& file) { return executable_kind(ByteSource::of(file)); }

bool stub_size(const ByteSource& file, uint64_t* size, std::string* why) {
    ExecutableKind kind = executable_kind(file);
    if (!file.read_error.empty()) {
        *why = file.read_error;
        return false;
    }
    bool ok;
    if (kind == ExecutableKind::MZ) {
        ok = mz_size(file, size, why);
    } else if (kind == ExecutableKind::PE) {
        ok = pe_size(file, pe_header(file), size, why);
    } else if (kind == ExecutableKind::ELF) {
        ok = elf_size(file, size, why);
    } else {
        *why = "no MS-DOS, PE or ELF executable header";
        return false;
    }
    // A read that failed, rather than one outside the file, says so.
    if (!ok && !file.read_error.empty()) *why = file.read_error;
    return ok;
}

long stub_size(const Bytes& file) {
    uint64_t size;
    std::string why;
    return stub_size(ByteSource::of(file), &size, &why) ? static_cast<long>(size) : -1;
}

}  // namespace mksfx
