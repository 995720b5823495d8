// Fuzz target: the whole stub, header reader and decoder included, over an
// archive made from the input (see fuzz_stub.h), on the in-memory host.
//
// Whatever the bytes, a run must end through terminate with exit code 0 and
// a line end (or the "N " of a declined notice), or with exit code 1 and one
// of the error messages; the sanitizers watch every access, and the fixed
// state keeps the core away from any other memory.
#include <cstdlib>
#include <cstring>

#include "fuzz_stub.h"
#include "memhost.h"
#include "core/state.h"
#include "window.h"

namespace {

constexpr uint32_t kMemberLimit = 1u << 17;  // bytes one member may declare
constexpr uint64_t kTotalLimit = 1u << 18;   // and all of them together

// A run produces the original sizes that its headers declare. Every header
// the stub can accept has "-kv" at its offset 2 and the original size 9
// bytes after that, so bounding the 32-bit number after every "-kv" in the
// archive bounds the run. (A header cut short by the file's end is a bad
// header, so every header that runs lies whole in the archive.)
bool sizes_bounded(const mksfx::Bytes& a) {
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

// ASan does not see a write that runs from one array of the fixed state
// into the next. The CRC table sits between the input buffer and the header
// buffer and is written only at start-up, so a stray write there shows.
bool crc_table_intact() {
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t v = i;
        for (int b = 0; b < 8; ++b) v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0xA001) : static_cast<uint16_t>(v >> 1);
        if (state.crc_table[i] != v) return false;
    }
    return true;
}

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in = fuzz::decode_input(data, size);
    if (size == 0 || !sizes_bounded(in.archive)) return -1;  // -1: not added to the corpus

    // Every run starts from the same state, so that a finding replays.
    std::memset(&state, 0, sizeof state);
    std::memset(window_bytes, 0, sizeof window_bytes);
    memhost::reset();
    auto& h = memhost::host();
    h.files["SELF"].data = in.archive;
    h.program_path = "SELF";
    h.archive_offset = 0;
    h.keys = in.keys;
    if (in.file_a) {
        h.files["A"].data = {'a'};
        h.files["A"].read_only = in.read_only_a;
    }

    int code = memhost::run();
    const std::string& out = h.console;
    bool sound;
    if (code == 0)
        sound = ends_with(out, "\r\n") || ends_with(out, "[Y/N] N ");
    else if (code == 1)
        sound = ends_with(out, "Broken file  Error") || ends_with(out, "Header Error") ||
                ends_with(out, "Write Error") || ends_with(out, "CRC Error");
    else
        sound = false;
    // A built file member that passed its CRC test has exactly its size.
    if (in.built && !in.notice && code == 0 && h.files.count("F") && h.files["F"].data.size() != in.size) sound = false;
    if (!crc_table_intact()) sound = false;
    if (!sound) std::abort();
    return 0;
}
