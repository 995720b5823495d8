// Running the extractor, whole or one routine at a time, on the in-memory
// host.
#ifndef KIV_CORE_HOST_H
#define KIV_CORE_HOST_H

#include <algorithm>
#include <string>

#include "archive.h"
#include "memhost.h"
#include "platform/platform.h"
#include "core/state.h"

namespace fixture {

// The banner line and the member loop's first line end.
inline const std::string kBanner = "Kiv's SFX 2.54 S\r\n";
inline const std::string kStart = kBanner + "\r\n";

constexpr uint32_t kOffset = 100;  // archive offset of the test's SELF.EXE

// A fresh host whose SELF.EXE holds a 100-byte stand-in stub and then `arc`,
// found through the program path.
inline memhost::Host& self_host(const Bytes& arc, const std::string& keys = "") {
    memhost::reset();
    auto& h = memhost::host();
    Bytes file(kOffset + arc.size(), 0xEE);
    std::copy(arc.begin(), arc.end(), file.begin() + kOffset);
    h.files["SELF.EXE"].data = file;
    h.program_path = "SELF.EXE";
    h.archive_offset = kOffset;
    h.keys = keys;
    return h;
}

inline int run_archive(const Bytes& arc, const std::string& keys = "") {
    self_host(arc, keys);
    return memhost::run();
}

// A fresh host with one file ARC holding `data`, open as the archive.
inline memhost::Host& open_archive(const Bytes& data) {
    memhost::reset();
    auto& h = memhost::host();
    h.files["ARC"].data = data;
    open_read("ARC", &state.archive);
    return h;
}

// The byte at the archive handle's position, where the next read of the
// archive begins; 0 at the end of the file (tests mark places with non-zero
// bytes).
inline uint8_t next_archive_byte() {
    uint8_t b = 0;
    read_file(state.archive, &b, 1);
    return b;
}

}  // namespace fixture

#endif
