// Member headers as the builder writes and reads them: every field written
// as given, and the members of an archive walked as the extractor walks
// them. Tests build their hand-made archives on the same pieces.
#ifndef MKSFX_ARCHIVE_MEMBER_HEADER_H
#define MKSFX_ARCHIVE_MEMBER_HEADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_source.h"
#include "bytes.h"

namespace mksfx {

// Every field of a member header. encode() writes exactly these values, so a
// caller can make any header, sound or not; the size byte and the checksum
// are derived from the fields unless overridden.
struct MemberHeader {
    std::string method_id = "-kv0-";  // 5 bytes
    uint32_t packed_size = 0;
    uint32_t original_size = 0;
    uint16_t time = 0;  // MS-DOS packed: hours 15-11, minutes 10-5, seconds/2 4-0
    uint16_t date = 0;  // MS-DOS packed: years since 1980 15-9, month 8-5, day 4-0
    uint8_t attribute = 0x20;
    uint8_t level = 0;
    std::string name;
    uint16_t crc = 0;
    Bytes extra;  // further bytes after the CRC, counted in the checksum

    // Header size byte H (bytes after the checksum) and checksum as they follow
    // from the fields; encode() uses them unless overridden.
    int size_override = -1;
    int checksum_override = -1;

    Bytes encode() const;
};

inline std::string method_id(int method) { return "-kv" + std::to_string(method) + "-"; }

// A name that ends in "/" is a directory entry: the extractor creates
// nothing for it and does not skip its packed data, so the next header
// follows its header directly.
inline bool is_directory_entry(const std::string& name) { return !name.empty() && name.back() == '/'; }

// One member as it stands in an archive, read back from its header.
struct MemberInfo {
    uint64_t offset = 0;       // of the header size byte in the file
    uint64_t data_offset = 0;  // of the packed data
    int method = -1;           // 0, 4, 5, 6 (the identifier's digit); -1 unknown
    MemberHeader header;
    // Its data runs past the end of the file: the last member of a walk
    // that ends there. The extractor still begins it, and stops inside it
    // unless what it needs of the data is there.
    bool cut = false;
};

// The bytes after a member's header that the extractor reads as it
// extracts the member, before it reads the next header: a compressed
// member's packed size; a stored member's original size (its packed size
// only serves the skip after the answer N to an overwrite question, which
// passes over that many bytes instead); nothing for a directory entry,
// whose packed size is not skipped.
inline uint64_t data_read(const MemberInfo& m) {
    if (is_directory_entry(m.header.name)) return 0;
    return m.method == 0 ? m.header.original_size : m.header.packed_size;
}

// Where the header after m is by the sizes m's header gives.
inline uint64_t next_by_sizes(const MemberInfo& m) { return m.data_offset + data_read(m); }

// Walks the members from `offset` on as the extractor does, each header
// data_read bytes after the one before it: a zero size byte ends the
// archive (*closed true), and so does the end of the file where a header
// would begin (*closed false: the closing byte is missing), as for the
// extractor. False, with *error set, at a header that is cut short, has a
// wrong checksum, an unknown method or a name that overruns its counted
// bytes, or whose data runs past the end; *members then holds the members
// before it, and last the member whose data runs past the end, marked cut
// (the error then begins with its name).
bool read_members(const ByteSource& file, uint64_t offset, std::vector<MemberInfo>* members, bool* closed,
                  std::string* error);
// The same over bytes in memory, for tests.
bool read_members(const Bytes& file, size_t offset, std::vector<MemberInfo>* members, std::string* error);

}  // namespace mksfx

#endif
