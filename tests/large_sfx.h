// Self-extracting files of one very large member, written without holding
// the member: stored zero bytes as a hole in a sparse file, or a method 6
// stream of 'k's a few bytes long (repeated_k). For the tests that run
// `mksfx test` under a memory limit, and for measuring it by hand.
#ifndef KIV_TEST_LARGE_SFX_H
#define KIV_TEST_LARGE_SFX_H

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "archive/crc16.h"
#include "archive/member_header.h"
#include "archive/name_field.h"
#include "streams.h"

namespace fixture {

// stub (its name field set to name_field) + one member + the closing zero.
// False when a file operation fails.
inline bool write_large_sfx(const std::string& path, Bytes stub, const std::string& name_field,
                            const mksfx::MemberHeader& header, const Bytes& data, uint64_t hole) {
    if (!mksfx::set_name_field(stub, name_field)) return false;
    Bytes head = header.encode();
    stub.insert(stub.end(), head.begin(), head.end());
    stub.insert(stub.end(), data.begin(), data.end());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    if (fd < 0) return false;
    bool ok = ::write(fd, stub.data(), stub.size()) == static_cast<ssize_t>(stub.size());
    // The hole reads as zeros; one more zero byte closes the archive.
    ok = ok && ::ftruncate(fd, static_cast<off_t>(stub.size() + hole + 1)) == 0;
    return ::close(fd) == 0 && ok;
}

// A stored member of size zero bytes (whose CRC is 0).
inline bool write_large_stored(const std::string& path, const Bytes& stub, uint32_t size) {
    mksfx::MemberHeader h;
    h.method_id = "-kv0-";
    h.packed_size = h.original_size = size;
    h.name = "ZEROS.DAT";
    h.crc = 0;
    return write_large_sfx(path, stub, "LARGE.EXE", h, {}, size);
}

// A method 6 member of 1 + 256 * matches bytes of 'k'.
inline bool write_large_compressed(const std::string& path, const Bytes& stub, uint32_t matches) {
    mksfx::MemberHeader h;
    Bytes packed = repeated_k(matches);
    h.method_id = "-kv6-";
    h.packed_size = static_cast<uint32_t>(packed.size());
    h.original_size = 1 + 256 * matches;
    h.name = "K.DAT";
    Bytes chunk(1 << 16, 'k');
    uint16_t crc = 0;
    for (uint64_t left = h.original_size; left != 0;) {
        size_t n = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
        crc = mksfx::crc16(chunk.data(), n, crc);
        left -= n;
    }
    h.crc = crc;
    return write_large_sfx(path, stub, "LARGE.EXE", h, packed, 0);
}

}  // namespace fixture

#endif
