// The fuzz input format, shared by the fuzz target and its corpus maker.
//
// Byte 0 chooses how the rest becomes an archive:
//
//   bit 7 = 0  raw: the rest is the archive as it stands. Bit 6 answers
//              every prompt Y instead of N; bit 5 puts a file "A" in the
//              directory, read-only when bit 4 is set too.
//   bit 7 = 1  built: one member of method 0, 4, 5 or 6 (bits 0-1) whose
//              packed data is the rest from byte 3 on, original size
//              byte1 | byte2 << 8 | bit 2 << 16, a notice "!" when bit 6
//              is set, else a file "F"; a stored member "T" follows, and
//              every prompt is answered Y. The header is sound, so the
//              fuzzer spends its time in the compressed data rather than on
//              checksums; its data CRC is 0.
#ifndef KIV_FUZZ_STUB_H
#define KIV_FUZZ_STUB_H

#include <cstdint>
#include <string>

#include "archive/crc16.h"
#include "archive/member_header.h"

namespace fuzz {

inline const int kMethods[4] = {0, 4, 5, 6};

struct Input {
    mksfx::Bytes archive;
    std::string keys;
    bool file_a = false, read_only_a = false;
    bool built = false, notice = false;
    uint32_t size = 0;  // built: the member's original size
};

inline Input decode_input(const uint8_t* data, size_t size) {
    Input in;
    if (size == 0) return in;
    uint8_t mode = data[0];
    if (!(mode & 0x80)) {
        in.archive.assign(data + 1, data + size);
        in.keys = (mode & 0x40) ? std::string(16, 'Y') : "";
        in.file_a = mode & 0x20;
        in.read_only_a = (mode & 0x30) == 0x30;
        return in;
    }
    in.built = true;
    in.notice = mode & 0x40;
    in.keys = std::string(16, 'Y');
    uint8_t b1 = size > 1 ? data[1] : 0, b2 = size > 2 ? data[2] : 0;
    in.size = static_cast<uint32_t>(b1 | b2 << 8 | ((mode >> 2) & 1) << 16);
    mksfx::MemberHeader h;
    h.method_id = mksfx::method_id(kMethods[mode & 3]);
    h.packed_size = size > 3 ? static_cast<uint32_t>(size - 3) : 0;
    h.original_size = in.size;
    h.name = in.notice ? "!" : "F";
    in.archive = h.encode();
    if (size > 3) in.archive.insert(in.archive.end(), data + 3, data + size);
    mksfx::MemberHeader t;
    t.original_size = t.packed_size = 2;
    t.name = "T";
    t.crc = mksfx::crc16(reinterpret_cast<const uint8_t*>("ok"), 2);
    mksfx::Bytes th = t.encode();
    in.archive.insert(in.archive.end(), th.begin(), th.end());
    in.archive.insert(in.archive.end(), {'o', 'k', 0});
    return in;
}

inline constexpr uint32_t kMemberLimit = 1u << 17;  // bytes one member may declare
inline constexpr uint64_t kTotalLimit = 1u << 18;   // and all of them together

// A run produces the original sizes that its headers declare. Every header
// the stub can accept has "-kv" at its offset 2 and the original size 9
// bytes after that, so bounding the 32-bit number after every "-kv" in the
// archive bounds the run. (A header cut short by the file's end is a bad
// header, so every header that runs lies whole in the archive.)
inline bool sizes_bounded(const mksfx::Bytes& a) {
    uint64_t total = 0;
    for (size_t i = 0; i + 3 <= a.size(); ++i) {
        if (a[i] != '-' || a[i + 1] != 'k' || a[i + 2] != 'v') continue;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            if (i + 9 + k < a.size()) v |= static_cast<uint32_t>(a[i + 9 + k]) << (8 * k);
        if (v > kMemberLimit) return false;
        total += v;
    }
    return total <= kTotalLimit;
}

// Builds the input that decode_input turns into this member.
inline mksfx::Bytes built_input(int method, uint32_t size, const mksfx::Bytes& packed, bool notice = false) {
    uint8_t sel = static_cast<uint8_t>(method == 0 ? 0 : method - 3);
    mksfx::Bytes in = {static_cast<uint8_t>(0x80 | (notice ? 0x40 : 0) | ((size >> 16) & 1) << 2 | sel),
                       static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
    in.insert(in.end(), packed.begin(), packed.end());
    return in;
}

}  // namespace fuzz

#endif
