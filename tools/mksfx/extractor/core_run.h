// The extractor's own core run over one member of an open file on mksfx's
// host, for `mksfx test` (member_test.h) and `mksfx extract`: the member's
// view, read from the file with memory bounded whatever its size; a
// notice's CRC kept as it streams; the core's message that ended a run.
#ifndef MKSFX_EXTRACTOR_CORE_RUN_H
#define MKSFX_EXTRACTOR_CORE_RUN_H

#include <string>

#include "archive/crc16.h"
#include "archive/reader.h"
#include "extractor/messages.h"
#include "platform/tool/toolhost.h"

namespace mksfx {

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

// The extractor's message that ended a failed run ("CRC Error", "Broken
// file  Error", "Write Error", "Header Error").
std::string core_failure(const toolhost::Result& result);

}  // namespace mksfx

#endif
