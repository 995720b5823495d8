// Fuzz target: the compressor against the extraction core. Any bytes,
// compressed with the method and parse the input chooses, must extract
// through the core on the in-memory host to the same bytes; on the way,
// every symbol must keep to the format's limits, and the size the block
// coder plans must be the size it writes.
//
// Input: byte 0 chooses the method (4, 5, 6 by its value mod 3) and the
// parse (fast, normal, best by its value / 3 mod 3). Byte 1, when its top
// bit is set, gives a count of further copies of the rest (its low 6
// bits), each with one byte changed, so that short inputs reach the sizes
// where the stream's edges lie: 32 KB output runs, 64 KB parse chunks,
// blocks of 65,536 symbols, the window's reach. The rest is the data, cut
// to kMaxSize, and to kMaxBestSize for --best, whose passes cost far more
// per byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/crc16.h"
#include "archive/member_header.h"
#include "compress/bit_writer.h"
#include "compress/block_coder.h"
#include "compress/stream_compressor.h"
#include "memhost.h"

namespace {

constexpr size_t kMaxSize = 1u << 17;
constexpr size_t kMaxBestSize = 1u << 14;

mksfx::Bytes expand(const uint8_t* data, size_t size, size_t limit) {
    mksfx::Bytes out(data, data + size);
    if (size == 0) return out;
    unsigned copies = 0;  // beyond the first
    if (size > 1) {
        copies = data[0] & 0x80 ? data[0] & 0x3F : 0;
        out.erase(out.begin());
    }
    const size_t n = out.size();
    for (unsigned k = 1; k <= copies && n > 0 && out.size() < limit; ++k) {
        out.insert(out.end(), out.begin(), out.begin() + static_cast<long>(n));
        out[out.size() - n + (k * 7919u) % n] ^= static_cast<uint8_t>(k);
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

// The bytes the symbols stand for, or false when one breaks the format's
// limits: a length out of range, a distance beyond the method's window or
// before the first byte.
bool replay(const std::vector<mksfx::Symbol>& symbols, int method, mksfx::Bytes* out) {
    for (const mksfx::Symbol& s : symbols) {
        if (!s.is_match()) {
            if (s.litlen > 255) return false;
            out->push_back(static_cast<uint8_t>(s.litlen));
            continue;
        }
        size_t length = s.length(), distance = s.position + 1u;
        if (length < 3 || length > 256 || distance > (method == 6 ? 65536u : 8192u) || distance > out->size())
            return false;
        for (size_t k = 0; k < length; ++k) out->push_back((*out)[out->size() - distance]);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;  // -1: not added to the corpus
    mksfx::CompressOptions options;
    options.method = 4 + data[0] % 3;
    static const mksfx::Parse parses[] = {mksfx::Parse::FAST, mksfx::Parse::NORMAL, mksfx::Parse::BEST};
    options.parse = parses[data[0] / 3 % 3];
    const mksfx::Bytes content =
        expand(data + 1, size - 1, options.parse == mksfx::Parse::BEST ? kMaxBestSize : kMaxSize);

    mksfx::StreamPlan plan = mksfx::plan_stream(content.data(), content.size(), options);
    mksfx::Bytes replayed;
    if (!replay(plan.symbols, options.method, &replayed) || replayed != content) std::abort();
    size_t in_blocks = 0;
    for (size_t count : plan.blocks) {
        if (count == 0 || count > 65536) std::abort();
        in_blocks += count;
    }
    if (in_blocks != plan.symbols.size()) std::abort();

    mksfx::BitWriter writer;
    size_t planned = mksfx::encode_blocks(plan.symbols, plan.blocks, options.method, &writer, plan.fit);
    if (planned != writer.bit_count()) std::abort();
    mksfx::Bytes stream = writer.finish();

    mksfx::MemberHeader header;
    header.method_id = mksfx::method_id(options.method);
    header.packed_size = static_cast<uint32_t>(stream.size());
    header.original_size = static_cast<uint32_t>(content.size());
    header.name = "F";
    header.crc = mksfx::crc16(content);
    mksfx::Bytes file = header.encode();
    file.insert(file.end(), stream.begin(), stream.end());
    file.push_back(0);
    // The archive alone is the program's file: its archive begins at 0.
    memhost::reset();
    memhost::host().files["SELF"].data = file;
    memhost::host().program_path = "SELF";
    if (memhost::run() != 0) std::abort();
    if (memhost::host().files["F"].data != content) std::abort();
    return 0;
}
