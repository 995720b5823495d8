// Executable inspection: where a self-extracting file's stub ends, from
// the stub's own MS-DOS or ELF headers. That is where the format puts the
// archive, and where list, test and extract read it behind a stub that is
// not one of kivsfx's; kivsfx's own are read where their code reads
// (known_stubs.h), and their headers are held to that.
#ifndef MKSFX_ARCHIVE_EXECUTABLE_H
#define MKSFX_ARCHIVE_EXECUTABLE_H

#include <cstdint>
#include <string>

#include "archive/byte_source.h"
#include "bytes.h"

namespace mksfx {

// The kind of an executable, from its first bytes: an MS-DOS one ("MZ"), a
// Windows one (an MZ header whose word at 3Ch points at "PE\0\0" inside
// the file) or an ELF one. NEITHER too when they cannot be read
// (file.read_error says why).
enum class ExecutableKind { NEITHER, MZ, PE, ELF };
ExecutableKind executable_kind(const ByteSource& file);
ExecutableKind executable_kind(const Bytes& file);

// The size of the stub in front of a self-extracting file's archive, as
// its own executable headers declare. MZ: the pages
// times 512, less the unused part of the last page. PE: the farthest end
// of a section's file bytes, or of the headers. ELF (32 or 64 bit,
// either byte order): the farthest extent of the section header table and
// of every program header's file bytes. False, with *why set, when the
// bytes are neither, their headers are cut short, or the size they declare
// is more than the file holds (or than 64 bits can say).
bool stub_size(const ByteSource& file, uint64_t* size, std::string* why);

// The same over bytes in memory: the size, or -1.
long stub_size(const Bytes& file);

}  // namespace mksfx

#endif
