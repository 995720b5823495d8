// Joins the MS-DOS stub and the Windows stub into one file that runs on
// both: the MS-DOS program first, as MS-DOS loads it, and the Windows
// program's headers and sections after it, which Windows finds through the
// word at 3Ch of the MS-DOS header.
//
//   join_stubs DOS.EXE WINDOWS.EXE OUT
//
// DOS.EXE has a 64-byte header (its 3Ch word is set here). The Windows
// program's headers move to the first 8-byte boundary after it, its
// sections by as much as the headers' end moves (whole file-alignment
// units, so that each stays aligned); their addresses in memory stay, so
// no code or table inside them changes. A build host tool: it checks what
// it relies on and refuses anything else.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

void put(Bytes& b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

bool read(const char* path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int fail(const char* what, const char* path) {
    std::fprintf(stderr, "join_stubs: %s: %s\n", path, what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DOS.EXE WINDOWS.EXE OUT\n", argv[0]);
        return 2;
    }
    Bytes dos, pe;
    if (!read(argv[1], &dos)) return fail("cannot read", argv[1]);
    if (!read(argv[2], &pe)) return fail("cannot read", argv[2]);
    if (dos.size() < 64 || dos[0] != 'M' || dos[1] != 'Z' || get(dos, 8, 2) != 4)
        return fail("not an MS-DOS program with a 64-byte header", argv[1]);
    if (pe.size() < 64 || pe[0] != 'M' || pe[1] != 'Z') return fail("not a Windows program", argv[2]);
    const size_t old_pe = get(pe, 0x3C, 4);
    if (old_pe + 24 > pe.size() || get(pe, old_pe, 4) != 0x4550) return fail("no PE header", argv[2]);
    const size_t optional = old_pe + 24, sections = get(pe, old_pe + 6, 2);
    const size_t table_end = optional + get(pe, old_pe + 20, 2) + 40 * sections;
    const uint32_t file_align = get(pe, optional + 36, 4), old_headers = get(pe, optional + 60, 4);
    if (table_end > old_headers || old_headers > pe.size() || file_align == 0 || old_headers % file_align != 0)
        return fail("headers not as a linker lays them out", argv[2]);

    const size_t new_pe = (dos.size() + 7) / 8 * 8;
    const size_t need = new_pe + (table_end - old_pe);
    const uint32_t new_headers = static_cast<uint32_t>((need + file_align - 1) / file_align * file_align);
    const uint32_t first_section_rva = sections != 0 ? get(pe, table_end - 40 * sections + 12, 4) : 0;
    if (sections != 0 && new_headers > first_section_rva) return fail("the headers would reach the first section", argv[2]);
    const uint32_t shift = new_headers - old_headers;

    Bytes out(dos);
    put(out, 0x3C, static_cast<uint32_t>(new_pe), 4);
    out.resize(new_pe, 0);
    out.insert(out.end(), pe.begin() + static_cast<long>(old_pe), pe.begin() + static_cast<long>(table_end));
    out.resize(new_headers, 0);
    out.insert(out.end(), pe.begin() + old_headers, pe.end());
    const size_t moved = new_pe - old_pe;
    put(out, optional + moved + 60, new_headers, 4);
    for (size_t i = 0; i < sections; ++i) {
        size_t at = table_end - 40 * sections + moved + 40 * i + 20;
        uint32_t raw = get(out, at, 4);
        if (raw != 0) put(out, at, raw + shift, 4);
    }
    // A certificate table is the one directory addressed by file offset.
    if (get(pe, optional + 0x60 + 8 * 4, 4) != 0 || get(pe, optional + 0x60 + 8 * 4 + 4, 4) != 0)
        return fail("has a certificate table", argv[2]);

    std::ofstream o(argv[3], std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!o) return fail("cannot write", argv[3]);
    std::printf("%zu\n", out.size());
    return 0;
}
