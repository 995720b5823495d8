// The parts of a path.
#ifndef MKSFX_FILES_PATHS_H
#define MKSFX_FILES_PATHS_H

#include <string>

namespace mksfx {

// The last component of path ("a/b/" gives "b"), and what comes before it
// ("." when there is nothing).
std::string base_name(const std::string& path);
std::string dir_name(const std::string& path);

}  // namespace mksfx

#endif
