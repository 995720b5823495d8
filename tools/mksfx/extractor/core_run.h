// `mksfx test`: every member decoded by the extractor's own core on mksfx's
// host, reading from the open file with memory bounded whatever the
// member's size, and its CRC checked. `mksfx extract` runs the same core
// over the same views.
#ifndef MKSFX_EXTRACTOR_CORE_RUN_H
#define MKSFX_EXTRACTOR_CORE_RUN_H

#include <string>

#include "archive/reader.h"
#include "core/messages.h"
#include "toolhost.h"

namespace mksfx {

// Runs the extractor over the member alone (its header and the data it
// reads, then the archive's closing zero byte). "" when it extracts to its
// original size with the CRC its header records; otherwise what went
// wrong, in the extractor's words where it has any ("CRC Error",
// "Broken file  Error"), with the host's reason after them in brackets
// where it has one. *next: where the extractor reads its next header
// after the member (toolhost::Result::next_header), when it gets there.
std::string test_member(const SfxFile& sfx, const MemberInfo& member, uint64_t* next);

// The host's view of the member in sfx: its header and data read from the
// open file, then a closing zero byte (none when the file ends first), with
// the stub's name rules (member_fate, for the stub the file was made for)
// as the host's gate. Output and callbacks are left for the caller to set.
toolhost::Member member_view(const SfxFile& sfx, const MemberInfo& member);

// A notice's text as the core decodes it: counted, and its CRC-16 kept as
// it streams, so that it is never held whole. add() is a toolhost notice
// callback's work; it does not throw.
struct NoticeText {
    uint64_t bytes = 0;
    uint16_t crc = 0;
    void add(const uint8_t* data, size_t size) {
        crc = crc16(data, size, crc);
        bytes += size;
    }
};

// What test_member says of a notice whose CRC is wrong, and extract too:
// unlike a file's, a notice's CRC error does not end the extractor's run.
extern const char* const kDamagedNotice;

// The extractor's message that ended a failed run ("CRC Error", "Broken
// file  Error", "Write Error", "Header Error").
std::string core_failure(const toolhost::Result& result);

// A text as the extractor's error_exit prints it, its error suffix after it.
inline std::string error_words(const char* text) { return std::string(text) + error_suffix; }

}  // namespace mksfx

#endif
