// The table of kivsfx's stubs: the ones this mksfx embeds, taken from its
// own copies, and the ones earlier releases shipped, by size and digest.
#include "archive/known_stubs.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "archive/name_field.h"
#include "archive/sha256.h"
#include "core/format_constants.h"

// The stubs embedded in mksfx (the sources embed.cmake writes), linked
// only into the mksfx program: weak, so that the library links without
// them (into the tests and the fuzz targets), which then know the
// released stubs alone.
extern const unsigned char kiv_linux_stub[] __attribute__((weak));
extern const unsigned long kiv_linux_stub_size __attribute__((weak));
extern const unsigned char kiv_dos_stub[] __attribute__((weak));
extern const unsigned long kiv_dos_stub_size __attribute__((weak));
extern const unsigned char kiv_windows_stub[] __attribute__((weak));
extern const unsigned long kiv_windows_stub_size __attribute__((weak));
extern const unsigned char kiv_dos_windows_stub[] __attribute__((weak));
extern const unsigned long kiv_dos_windows_stub_size __attribute__((weak));

namespace mksfx {

namespace {

// The stubs of earlier releases. To add one: build its release's stub
// targets (sfxstub, sfxstub_exe) in a worktree of its commit, find its
// name field (after the first "Rename to ") and, in a Linux stub, its
// offset field (the one "KIVSFXOF"), and take the SHA-256 of the file with
// the parts that KnownStub names zeroed.
const KnownStub kReleased[] = {
    // 838a406: build/sfxstub of the release preset (clang and lld 14.0.6,
    // musl), 23,848 bytes; SHA-256 of the file itself c42454264cf5e6ce...
    {"Linux stub of 838a406", false, 23848, 23098, 764,
     {0x05, 0x0b, 0x74, 0x2d, 0xf6, 0xfa, 0x78, 0x49, 0x15, 0x62, 0x80, 0x51, 0xd6, 0xee, 0x09, 0x8d,
      0xee, 0x17, 0x85, 0x18, 0x8f, 0xb5, 0xa8, 0xe5, 0x38, 0x0b, 0xe3, 0xc9, 0xac, 0x24, 0x8d, 0x78}},
    // 838a406: build/sfxstub.exe, the core compiled by clang 14.0.6 as 386
    // code behind the header of its linker script, 3,742 bytes; it seeks
    // to that size (the linker's __archive_offset); SHA-256 of the file
    // itself 431a9dcdb9e1b6c9...
    {"MS-DOS stub of 838a406", true, 3742, 3728, 0,
     {0xfc, 0x86, 0xd2, 0x0c, 0x34, 0xb6, 0x5f, 0x18, 0xe3, 0x76, 0x71, 0x22, 0x7c, 0xa1, 0x94, 0x25,
      0x1a, 0xdb, 0x26, 0x9a, 0x48, 0x3b, 0x5b, 0xdc, 0x64, 0x1d, 0xbc, 0x05, 0x98, 0x62, 0x6d, 0xd9}},
};

const size_t kNameField = NAME_FIELD_SIZE, kOffsetField = OFFSET_TAG_LENGTH + OFFSET_FIELD_SIZE;

// The digest of a stub's `size` bytes with the parts KnownStub names
// zeroed; the bytes come from read(at, buffer, n). False when a read fails.
template <class Read>
bool digest(const KnownStub& s, Read read, uint8_t out[32]) {
    struct Hole {
        uint64_t at, size;
    };
    std::vector<Hole> holes = {{s.name_field, kNameField}};
    if (s.second_name_field != 0) holes.push_back({s.second_name_field, kNameField});
    if (s.dos || s.windows) holes.push_back({2, 4});
    else holes.push_back({s.offset_field, kOffsetField});
    Sha256 sha;
    uint8_t buffer[4096];
    for (uint64_t at = 0; at < s.size;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, s.size - at));
        if (!read(at, buffer, n)) return false;
        for (const Hole& h : holes)
            for (uint64_t i = std::max(h.at, at); i < std::min(h.at + h.size, at + n); ++i) buffer[i - at] = 0;
        sha.add(buffer, n);
        at += n;
    }
    Sha256::Digest d = sha.finish();
    std::memcpy(out, d.data(), d.size());
    return true;
}

// An entry for an embedded stub, its fields found in its own pristine
// bytes; none when it is missing or lacks them.
void add_embedded(std::vector<KnownStub>* table, const char* what, bool dos, bool windows,
                  const unsigned char* bytes, const unsigned long* size) {
    if (bytes == nullptr || size == nullptr || *size == 0) return;
    Bytes image(bytes, bytes + *size);
    KnownStub s{what, dos, image.size(), 0, 0, {}, windows, 0};
    std::vector<long> fields = find_name_fields(image);
    if (fields.empty() || fields.size() != (dos && windows ? 2u : 1u)) return;
    for (long name : fields)
        if (static_cast<size_t>(name) + kNameField > image.size()) return;
    s.name_field = static_cast<uint64_t>(fields[0]);
    if (fields.size() > 1) s.second_name_field = static_cast<uint64_t>(fields[1]);
    if (!dos && !windows) {
        uint64_t tag;
        if (!ByteSource::of(image).find(image.size(), KIV_OFFSET_TAG, OFFSET_FIELD_SIZE, &tag)) return;
        s.offset_field = tag;
    }
    auto read = [&image](uint64_t at, uint8_t* out, size_t n) {
        std::memcpy(out, image.data() + at, n);
        return true;
    };
    digest(s, read, s.digest);
    table->push_back(s);
}

const std::vector<KnownStub>& table() {
    static const std::vector<KnownStub> stubs = [] {
        std::vector<KnownStub> t;
        add_embedded(&t, "the Linux stub embedded in this mksfx", false, false, kiv_linux_stub, &kiv_linux_stub_size);
        add_embedded(&t, "the MS-DOS stub embedded in this mksfx", true, false, kiv_dos_stub, &kiv_dos_stub_size);
        add_embedded(&t, "the Windows stub embedded in this mksfx", false, true, kiv_windows_stub,
                     &kiv_windows_stub_size);
        add_embedded(&t, "the MS-DOS and Windows stub embedded in this mksfx", true, true, kiv_dos_windows_stub,
                     &kiv_dos_windows_stub_size);
        t.insert(t.end(), std::begin(kReleased), std::end(kReleased));
        return t;
    }();
    return stubs;
}

}  // namespace

const KnownStub* known_stub(const ByteSource& file, uint64_t* archive) {
    uint8_t magic[2] = {};
    if (!file.read(0, magic, std::min<uint64_t>(file.size, 2))) return nullptr;
    const bool mz = magic[0] == 'M' && magic[1] == 'Z';
    for (const KnownStub& s : table()) {
        if ((s.dos || s.windows) != mz || s.size > file.size) continue;
        uint8_t d[32];
        auto read = [&file](uint64_t at, uint8_t* out, size_t n) { return file.read(at, out, n); };
        if (!digest(s, read, d)) return nullptr;
        if (std::memcmp(d, s.digest, sizeof d) != 0) continue;
        if (s.dos || s.windows) {
            *archive = s.size;
        } else {
            uint8_t b[4];
            if (!file.read(s.offset_field + 8, b, 4)) return nullptr;
            *archive = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        }
        return &s;
    }
    return nullptr;
}

}  // namespace mksfx
