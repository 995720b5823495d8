// A self-extracting file opened for reading: where its archive begins, which
// kind of stub is in front of it, and its members, read from their headers.
// The file stays open, so that each member's data can be read when it is
// wanted rather than all at once.
#ifndef MKSFX_SFX_FILE_H
#define MKSFX_SFX_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "member_format.h"

namespace mksfx {

struct SfxFile {
    std::string path;
    int fd = -1;                  // open read-only while the SfxFile lives
    uint64_t size = 0;            // of the whole file
    uint64_t archive_offset = 0;  // the stub's size: where the first member header is
    bool dos = false;             // an MS-DOS stub (MZ) rather than a Linux one (ELF)
    std::vector<MemberInfo> members;

    SfxFile() = default;
    SfxFile(const SfxFile&) = delete;
    SfxFile& operator=(const SfxFile&) = delete;
    ~SfxFile();
};

// Opens path and reads its members' headers into *sfx. False, with *error
// "PATH: reason", when it is not a self-extracting file of this layout or
// its archive cannot be read.
bool open_sfx(const std::string& path, SfxFile* sfx, std::string* error);

}  // namespace mksfx

#endif
