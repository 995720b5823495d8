// Each member is run on its own through mksfx's host, so memory does not
// grow with the member. The notice member's text is not shown; its CRC is
// kept as it streams and checked here, as the extractor itself does not (it
// shows the text as it is and goes on).
#include "extractor/member_test.h"

#include "extractor/core_run.h"
#include "platform/tool/toolhost.h"

namespace mksfx {

const char* const kDamagedNotice = "the notice's CRC is wrong; the extractor shows it as it is and goes on";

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
