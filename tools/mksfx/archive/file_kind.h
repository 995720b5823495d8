// The kinds of file a path may name, in the words every command reports a
// refusal in: inputs of a build, and the files list, test and extract read.
#ifndef MKSFX_ARCHIVE_FILE_KIND_H
#define MKSFX_ARCHIVE_FILE_KIND_H

#include <sys/stat.h>

#include <string>

namespace mksfx {

// What a file of this mode is: "a regular file", "a directory", "a FIFO",
// "a device", "a socket", "a symbolic link" or "a special file".
std::string file_kind(mode_t mode);

// Why a file of this mode is refused where a regular file is wanted
// ("not a regular file (a FIFO)", "... (a directory)", "... (a device)"),
// or "" for a regular file: the same words for inputs and for the files
// list, test and extract read.
std::string not_regular_reason(mode_t mode);

}  // namespace mksfx

#endif
