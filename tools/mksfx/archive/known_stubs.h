// kivsfx's own stubs, known by their bytes: where each one's code reads
// its archive, which is what list, test and extract must read too. The
// executable headers of a file say where a loader stops; the stub's code
// says where the archive begins, and the two need not agree in a file
// that was changed after it was made.
#ifndef MKSFX_ARCHIVE_KNOWN_STUBS_H
#define MKSFX_ARCHIVE_KNOWN_STUBS_H

#include <cstdint>

#include "archive/byte_source.h"

namespace mksfx {

// A stub, by the bytes its code and headers are made of: its size and the
// SHA-256 of its bytes with the parts zeroed that a self-extracting file
// may hold otherwise without changing what the code does: the 13-byte
// name field (mksfx writes the file's name there), for a Linux stub its
// 12-byte offset field (the tag "KIVSFXOF", which the code never reads,
// and the 4 bytes after it, the offset it reads its archive from), and
// for an MS-DOS stub the MZ header's two size fields (bytes 2 to 5), by
// which MS-DOS loads the image but which its code never reads: it seeks
// to its own size, an immediate in its code. A Windows stub reads its
// archive from its own end too, the end of its last section. A file that
// is an MS-DOS program and a Windows one holds a name field for each.
struct KnownStub {
    const char* what;       // for the table's readers
    bool dos;               // MS-DOS (MZ), else Linux (ELF) or Windows (PE)
    uint64_t size;
    uint64_t name_field;    // offset of the name field
    uint64_t offset_field;  // Linux: offset of the offset field's tag; MS-DOS, Windows: unused
    uint8_t digest[32];
    bool windows = false;   // Windows (PE); with dos, one file for both
    uint64_t second_name_field = 0;  // the Windows program's, in a file for both; else 0
};

// The stub at the start of file when it is one of kivsfx's: its entry,
// and in *archive the offset its code reads the archive from (a Linux
// stub's offset field, an MS-DOS stub's size). Null when it is none of
// them or the file cannot be read (file.read_error then says why).
const KnownStub* known_stub(const ByteSource& file, uint64_t* archive);

}  // namespace mksfx

#endif
