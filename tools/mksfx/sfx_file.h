// A self-extracting file opened for reading: where its archive begins, which
// kind of stub is in front of it, and its members, read from their headers.
// The file stays open, so that each member's data can be read when it is
// wanted rather than all at once; nothing but headers is read to open it.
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
    // The archive ends with its zero byte. False when the file ends where a
    // header would begin: the extractor takes that for the archive's end
    // too, but mksfx never writes such a file, so it was probably cut short.
    bool closed = false;

    SfxFile() = default;
    SfxFile(const SfxFile&) = delete;
    SfxFile& operator=(const SfxFile&) = delete;
    ~SfxFile();
};

// Opens path and reads its members' headers into *sfx. False, with *error
// "PATH: reason" (the path in its printable form), when it is not a regular
// file, not a self-extracting file of this layout, or its archive cannot be
// read to its end; in the last case sfx->archive_offset is set and
// sfx->members holds the members before the fault.
//
// A self-extracting file of this layout is one whose first bytes are an
// MS-DOS (MZ) or ELF header that declares a size lying inside the file (the
// stub), whose stub holds the name field (13 bytes after the first
// "Rename to ") inside that size, and which has at least one byte after the
// stub: the archive, which the stub reads from its own end. A Linux stub
// that records that offset itself (after "KIVSFXOF") must record that very
// size, or it would read its archive elsewhere. An executable file of
// another kind fails one of these: its headers cover the whole file, or it
// has no name field, or nothing follows it.
bool open_sfx(const std::string& path, SfxFile* sfx, std::string* error);

}  // namespace mksfx

#endif
