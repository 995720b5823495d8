// `mksfx test`'s check of one member: decoded by the extractor's own core,
// its output counted, not kept, and its size and CRC checked.
#ifndef MKSFX_EXTRACTOR_MEMBER_TEST_H
#define MKSFX_EXTRACTOR_MEMBER_TEST_H

#include <cstdint>
#include <string>

#include "archive/reader.h"

namespace mksfx {

// Runs the extractor over the member alone (its header and the data it
// reads, then the archive's closing zero byte). "" when it extracts to its
// original size with the CRC its header records; otherwise what went
// wrong, in the extractor's words where it has any ("CRC Error",
// "Broken file  Error"), with the host's reason after them in brackets
// where it has one. *next: where the extractor reads its next header
// after the member (toolhost::Result::next_header), when it gets there.
std::string test_member(const SfxFile& sfx, const MemberInfo& member, uint64_t* next);

// What test_member says of a notice whose CRC is wrong, and extract too:
// unlike a file's, a notice's CRC error does not end the extractor's run.
extern const char* const kDamagedNotice;

}  // namespace mksfx

#endif
