/*
 * Maps a mode's file type bits to a fixed phrase, which the refusal text then puts in brackets.
 */
#include "archive/file_kind.h"

namespace mksfx {

std::string file_kind(mode_t mode) {
    return S_ISREG(mode)                     ? "a regular file"
           : S_ISDIR(mode)                   ? "a directory"
           : S_ISFIFO(mode)                  ? "a FIFO"
           : S_ISCHR(mode) || S_ISBLK(mode)  ? "a device"
           : S_ISSOCK(mode)                  ? "a socket"
           : S_ISLNK(mode)                   ? "a symbolic link"
                                             : "a special file";
}

std::string not_regular_reason(mode_t mode) {
    if (S_ISREG(mode)) return "";
    std::string kind = file_kind(mode);
    // The catch-all phrase is recognised by its text, so both functions must spell it alike; it
    // adds nothing in brackets.
    return kind == "a special file" ? "not a regular file" : "not a regular file (" + kind + ")";
}

}  // namespace mksfx
