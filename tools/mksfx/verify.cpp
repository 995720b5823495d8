// The extractor core writes its files to the in-memory host and reports on
// its console; both are read back here. A member is run on its own so that
// only one member's output is held at a time, and so that a failure names
// the member it belongs to. The notice member goes to the console instead
// of a file, and the extractor does not check its CRC: that is done here
// on the text it printed.
#include "verify.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "memhost.h"
#include "core/messages.h"

namespace mksfx {

std::string test_member(const SfxFile& sfx, const MemberInfo& member) {
    const MemberHeader& h = member.header;
    bool directory = !h.name.empty() && h.name.back() == '/';
    size_t end = member.data_offset + (directory ? 0 : h.packed_size);
    Bytes archive(end - member.offset + 1, 0);
    size_t got = 0;
    while (got + 1 < archive.size()) {
        ssize_t n = ::pread(sfx.fd, archive.data() + got, archive.size() - 1 - got,
                            static_cast<off_t>(member.offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? std::string("read error: ") + std::strerror(errno) : "member data cut short";
        got += static_cast<size_t>(n);
    }

    memhost::reset();
    memhost::Host& host = memhost::host();
    // The archive's own name: longer than any member name can be, so that
    // no member can replace it.
    static const std::string self(MAX_NAME_LENGTH + 1, 'A');
    host.files[self].data = std::move(archive);
    host.program_path = self;
    host.archive_offset = 0;
    host.keys = "Y";  // go on after a notice
    int code = memhost::run();

    // The extractor's own texts: the banner and its empty line, and the
    // messages that end a failed run.
    static const std::string banner = std::string(banner_text) + "\r\n";
    std::string console = host.console;
    if (code != 0) {
        // The extractor's message ends its console output.
        for (const std::string& k : {std::string(crc_text), std::string(broken_text) + " Error",
                                     std::string(write_text) + " Error", std::string(header_text) + " Error"}) {
            if (console.size() >= k.size() && console.compare(console.size() - k.size(), k.size(), k) == 0)
                return k;
        }
        return "extraction failed with exit code " + std::to_string(code);
    }
    if (directory) return "";
    if (h.name == "!") {
        // Banner, the new line, the text, "[Y/N] Y ", the next new line.
        static const std::string prompt = "[Y/N] Y \r\n";
        if (console.size() < banner.size() + prompt.size() + h.original_size) return "notice cut short";
        std::string text = console.substr(banner.size(), h.original_size);
        if (crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size()) != h.crc) return "CRC Error";
        return "";
    }
    auto it = host.files.find(std::string(h.name.c_str()));
    if (it == host.files.end()) return "not extracted";
    if (it->second.data.size() != h.original_size) return "wrong size";
    return "";
}

}  // namespace mksfx
