// A self-extracting file opened for reading: where its archive begins, which
// kind of stub is in front of it, and its members, read from their headers.
// The file stays open, so that each member's data can be read when it is
// wanted rather than all at once; nothing but headers is read to open it.
#ifndef MKSFX_SFX_FILE_H
#define MKSFX_SFX_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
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

// The checks of a stub at the start of file, made as the extractor will
// run it: its size from its own executable headers (*size), which lie
// inside the file; its kind (*dos: MZ, not ELF); what follows it: nothing
// for a stub on its own (alone), an archive of at least one byte for a
// self-extracting file; its name field (13 bytes after the first "Rename
// to ") inside its size; and, for a Linux stub that records the offset it
// reads its archive from (after "KIVSFXOF"), that very size, or it would
// read its archive elsewhere. False, with *why set, the words that follow
// "not a stub (" or "not a self-extracting file (".
bool check_stub(const ByteSource& file, bool alone, uint64_t* size, bool* dos, std::string* why);

// Opens path and reads its members' headers into *sfx. False, with *error
// "PATH: reason" (the path in its printable form), when it is not a regular
// file, not a self-extracting file of this layout, or its archive cannot be
// read to its end; in the last case sfx->archive_offset is set and
// sfx->members holds the members before the fault.
//
// A self-extracting file of this layout is one whose stub passes
// check_stub, followed by its archive, which the stub reads from its own
// end. An executable file of another kind fails it: its headers cover the
// whole file, or it has no name field.
bool open_sfx(const std::string& path, SfxFile* sfx, std::string* error);

// The extractor reads its next header after sfx->members[i] at `offset`,
// not where that member's sizes lead (a compressed member whose stream
// ends a fill or more before its packed size, the skip of a stored member
// of two sizes): the members read from there replace those after it, and
// sfx->closed is theirs. False, with *error "PATH: reason" as open_sfx
// gives it, when the archive is broken from there on; sfx->members then
// ends with the members before the fault.
bool walk_from(SfxFile* sfx, size_t i, uint64_t offset, std::string* error);

}  // namespace mksfx

#endif
