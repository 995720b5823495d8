// A member's view for mksfx's host: the core reads the member straight
// from the open file, behind the stub's own name rules.
#include "extractor/core_run.h"

#include <string>

#include "extractor/name_fate.h"
#include "platform/tool/toolhost.h"

namespace mksfx {

namespace {

// The host's gate: only a name the stub would create as a file passes.
bool stub_refuses(const char* name, bool dos) { return member_fate(name, dos).kind != NameFate::FILE; }
// The Windows stub's rules, and those of a file for both MS-DOS and Windows
// (the host is told dos for either: "\\" separates directories there).
bool windows_refuses(const char* name, bool) { return member_fate(name, false, true).kind != NameFate::FILE; }
bool dos_windows_refuses(const char* name, bool) { return member_fate(name, true, true).kind != NameFate::FILE; }

}  // namespace

toolhost::Member member_view(const SfxFile& sfx, const MemberInfo& member) {
    uint64_t end = member.data_offset + data_read(member);
    toolhost::Member view;
    view.archive_fd = sfx.fd;
    view.offset = member.offset;
    view.length = (end <= sfx.size ? end : sfx.size) - member.offset;
    view.closing_zero = end <= sfx.size;
    view.dos = sfx.dos || sfx.windows;
    view.refuses_name = !sfx.windows ? stub_refuses : sfx.dos ? dos_windows_refuses : windows_refuses;
    return view;
}

std::string core_failure(const toolhost::Result& r) {
    // The extractor's message ends its console output.
    const std::string& console = r.console;
    for (const std::string& k : {std::string(crc_text), error_words(broken_text), error_words(write_text),
                                 error_words(header_text)}) {
        if (console.size() >= k.size() && console.compare(console.size() - k.size(), k.size(), k) == 0) return k;
    }
    return "extraction failed with exit code " + std::to_string(r.exit_code);
}

}  // namespace mksfx
