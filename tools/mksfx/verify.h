// `mksfx test`: every member decoded in memory by the extractor's own core,
// on the in-memory host, and its CRC checked.
#ifndef MKSFX_VERIFY_H
#define MKSFX_VERIFY_H

#include <string>

#include "sfx_file.h"

namespace mksfx {

// Runs the extractor over the member alone (its header and packed data,
// then the archive's closing zero byte). "" when it extracts to its
// original size with the CRC its header records; otherwise what went
// wrong, in the extractor's words where it has any ("CRC Error",
// "Broken file  Error").
std::string test_member(const SfxFile& sfx, const MemberInfo& member);

}  // namespace mksfx

#endif
