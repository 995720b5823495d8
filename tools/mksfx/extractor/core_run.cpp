// Each member is run on its own through mksfx's host: the core reads the
// member straight from the open file and its output is counted, not kept,
// so memory does not grow with the member. A failure names the member it
// belongs to. The notice member's text is not shown; its CRC is kept as it
// streams and checked here, as the extractor itself does not (it shows the
// text as it is and goes on).
#include "extractor/core_run.h"

#include <string>

#include "core/messages.h"
#include "extractor/name_fate.h"
#include "toolhost.h"

namespace mksfx {

namespace {

// The host's gate: only a name the stub would create as a file passes.
bool stub_refuses(const char* name, bool dos) { return member_fate(name, dos).kind != NameFate::FILE; }

}  // namespace

const char* const kDamagedNotice = "the notice's CRC is wrong; the extractor shows it as it is and goes on";

toolhost::Member member_view(const SfxFile& sfx, const MemberInfo& member) {
    uint64_t end = member.data_offset + data_read(member);
    toolhost::Member view;
    view.archive_fd = sfx.fd;
    view.offset = member.offset;
    view.length = (end <= sfx.size ? end : sfx.size) - member.offset;
    view.closing_zero = end <= sfx.size;
    view.dos = sfx.dos;
    view.refuses_name = stub_refuses;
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

std::string test_member(const SfxFile& sfx, const MemberInfo& member, uint64_t* next) {
    const MemberHeader& h = member.header;
    toolhost::Member view = member_view(sfx, member);
    view.output = toolhost::Output::count;
    NoticeText notice;
    view.notice = [](const uint8_t* bytes, size_t count, void* text) { static_cast<NoticeText*>(text)->add(bytes, count); };
    view.context = &notice;
    toolhost::Result r = toolhost::run(view);
    *next = r.next_header;
    if (r.exit_code != 0) {
        std::string words = core_failure(r);
        return r.reason.empty() ? words : words + " (" + r.reason + ")";
    }
    if (is_directory_entry(h.name)) return "";
    if (h.name == "!") {
        if (notice.bytes != h.original_size) return "notice cut short";
        if (notice.crc != h.crc) return kDamagedNotice;
        return "";
    }
    if (!r.committed) return "not extracted";
    if (r.written != h.original_size) return "wrong size";
    return "";
}

}  // namespace mksfx
