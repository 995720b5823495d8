// The listing that `mksfx list` prints.
#ifndef MKSFX_CLI_LISTING_H
#define MKSFX_CLI_LISTING_H

#include <string>
#include <vector>

#include "archive/member_header.h"

namespace mksfx {

// The listing of `list`: one line per member, a total line. verbose (list
// -v) adds each header's CRC-16, level byte and attribute byte.
std::string listing(const std::vector<MemberInfo>& members, bool verbose = false);

}  // namespace mksfx

#endif
