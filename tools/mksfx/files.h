// The builder's side of the file system: whole files read, the output
// written so that it appears whole or not at all, and the parts of paths.
#ifndef MKSFX_FILES_H
#define MKSFX_FILES_H

#include <sys/stat.h>

#include <string>

#include "bytes.h"

namespace mksfx {

// The last component of path ("a/b/" gives "b"), and what comes before it
// ("." when there is nothing).
std::string base_name(const std::string& path);
std::string dir_name(const std::string& path);

// Reads a whole regular file, at most 4 GB, into *data, with its status in
// *st. False, with *error "PATH: reason", when it cannot.
bool read_whole(const std::string& path, Bytes* data, struct stat* st, std::string* error);

// Writes data to a temporary file beside path, makes it executable (0755
// less the umask) and renames it into place, so that path is either the
// whole new file or untouched; a signal that ends the run on the way
// removes the temporary file. False, with *error set, when it cannot.
bool write_atomically(const std::string& path, const Bytes& data, std::string* error);

}  // namespace mksfx

#endif
