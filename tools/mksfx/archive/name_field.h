// The stub's name field: the 13 bytes after its first "Rename to ", which
// hold the name of the file the stub was built into, as the MS-DOS stub
// finds itself by it and the Linux stub when /proc is missing.
#ifndef MKSFX_ARCHIVE_NAME_FIELD_H
#define MKSFX_ARCHIVE_NAME_FIELD_H

#include <string>
#include <vector>

#include "bytes.h"

namespace mksfx {

// The 13-byte name field follows the first "Rename to " in a stub file.
// Returns its offset, or -1 when the file has none.
long find_name_field(const Bytes& stub);
// Every field, in the order of the file: a file that is an MS-DOS program
// and a Windows one has one for each.
std::vector<long> find_name_fields(const Bytes& stub);
// Writes name (at most 12 bytes) and a zero into every field. False when
// the stub has no field or the name does not fit.
bool set_name_field(Bytes& stub, const std::string& name);

// Why `name` cannot be the output file's name, or "" when it can: with
// dos, it must be an MS-DOS name, which the name field holds whole (the
// MS-DOS stub finds its own file by it); otherwise any name but an empty
// one.
std::string name_field_problem(const std::string& name, bool dos);

// What the name field holds for an output file named `name` (one that
// name_field_problem accepts): the name itself when it fits the field (at
// most 12 bytes, no control characters), otherwise nothing. The Linux stub
// finds its own file through /proc/self/exe and opens the name in the
// field only when /proc is missing; a longer name cut to 12 bytes could
// then name another file, which the stub would take for its own archive,
// while an empty field opens nothing and the stub says "Rename to ".
std::string name_field_text(const std::string& name);

}  // namespace mksfx

#endif
