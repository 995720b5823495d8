// A self-extracting file opened for reading: where its archive begins, which
// kind of stub is in front of it, and its members, read from their headers.
// The file stays open, so that each member's data can be read when it is
// wanted rather than all at once; nothing but headers is read to open it.
#ifndef MKSFX_ARCHIVE_READER_H
#define MKSFX_ARCHIVE_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_source.h"
#include "archive/member_header.h"

namespace mksfx {

struct SfxFile {
    std::string path;
    int fd = -1;                  // open read-only while the SfxFile lives
    uint64_t size = 0;            // of the whole file
    uint64_t archive_offset = 0;  // where the stub reads its archive: the first member header
    bool dos = false;             // an MS-DOS stub (MZ) rather than a Linux one (ELF)
    bool windows = false;         // a Windows stub (PE); with dos, one file for both
    // One of kivsfx's stubs (known_stubs.h), read from where its code
    // reads; else another, read from where its executable headers end.
    bool known_stub = false;
    // A known stub whose executable headers end elsewhere than where its
    // code reads: both offsets, in words (StubReading::disagreement).
    std::string disagreement;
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

// Where the stub at the start of a file reads its archive.
struct StubReading {
    bool dos = false;       // MZ, not ELF
    bool windows = false;   // PE; with dos, a file that is an MS-DOS program and a Windows one
    bool known = false;     // one of kivsfx's stubs, known by its code (known_stubs.h)
    uint64_t archive = 0;   // where it reads: by its code when known, else where its headers end
    uint64_t size = 0;      // the stub's own bytes (the known stub's, or its headers')
    // For a known stub whose executable headers do not end where its code
    // reads: what they declare and where it reads ("its executable headers
    // declare 2305 bytes, but its stub reads its archive from offset
    // 2289"); "" when they agree.
    std::string disagreement;
};

// The checks of a stub at the start of file, made as the extractor will
// run it. One of kivsfx's stubs reads its archive where its code says;
// any other where its executable headers end, which must lie inside the
// file. Its name field (13 bytes after the first "Rename to ") must lie
// inside the stub. What follows it: nothing for a stub on its own (alone),
// which must also read its archive from its own end, as its headers
// declare; an archive of at least one byte for a self-extracting file.
// False, with *why set, the words that follow "not a stub (" or "not a
// self-extracting file (".
bool check_stub(const ByteSource& file, bool alone, StubReading* stub, std::string* why);

// What `mksfx test` says of where a file's archive begins, or "" when
// there is nothing to say: that a stub not kivsfx's is read by its
// headers' rule. A disagreement of a known stub's headers is
// StubReading::disagreement, which test, list and extract each report.
std::string foreign_stub_note(const SfxFile& sfx);

// The report on an archive that ends without its closing zero byte.
std::string cut_short_note(const SfxFile& sfx);

// Opens path and reads its members' headers into *sfx. False, with *error
// "PATH: reason" (the path in its printable form), when it is not a regular
// file, not a self-extracting file of this layout, or its archive cannot be
// read to its end; in the last case sfx->archive_offset is set and
// sfx->members holds the members before the fault, and after them the
// member whose data the file cuts short when that is the fault (marked
// cut: the extractor begins it all the same).
//
// A self-extracting file of this layout is one whose stub passes
// check_stub, followed by its archive, read from where the stub reads it.
// An executable file of another kind fails it: its headers cover the
// whole file, or it has no name field.
bool open_sfx(const std::string& path, SfxFile* sfx, std::string* error);

// The extractor reads its next header after sfx->members[i] at `offset`,
// not where that member's sizes lead (a compressed member whose stream
// ends a fill or more before its packed size, the skip of a stored member
// of two sizes): the members read from there replace those after it, and
// sfx->closed is theirs. False, with *error "PATH: reason" as open_sfx
// gives it, when the archive is broken from there on; sfx->members then
// ends with the members before the fault, and a cut member as open_sfx
// keeps it.
bool walk_from(SfxFile* sfx, size_t i, uint64_t offset, std::string* error);

}  // namespace mksfx

#endif
