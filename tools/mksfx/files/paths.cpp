/*
 * Splits paths purely as text, without consulting the file system.
 */
#include "files/paths.h"

namespace mksfx {

std::string base_name(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    // Only slashes, as in "///", name the root; an empty path stays empty.
    if (end == std::string::npos) return path.empty() ? "" : "/";
    size_t start = path.rfind('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string dir_name(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace mksfx
