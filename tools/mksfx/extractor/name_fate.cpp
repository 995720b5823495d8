// The extractor's treatment of member names, rule by rule in the order the
// extractor applies them: first the core's own (the member loop, the same
// on every host), then the host's: Linux, MS-DOS or Windows. Each rule is here
// because the extractor has it; the comment says why the extractor does.
#include "extractor/name_fate.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/member_header.h"
#include "archive/names.h"
#include "core/format_constants.h"
#include "extractor/messages.h"
#include "platform/dos/reserved_names.h"
#include "platform/windows/name_fault.h"
#include "platform/linux/name_fault.h"

namespace mksfx {

namespace {

NameFate refused(const std::string& why, const std::string& outcome = stops_with(error_words(write_text))) {
    NameFate f;
    f.kind = NameFate::REFUSED;
    f.why = why;
    f.outcome = outcome;
    return f;
}

// The components of name between separators.
std::vector<std::string> components(const std::string& name, bool dos) {
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '/' || (dos && c == '\\')) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// The MS-DOS stub refuses a name that could place the file outside the
// current directory or reach a device: a device base in any component, a
// colon anywhere (second it names a drive; elsewhere DOS makes no file
// name of it), a leading separator and a ".." component (the stub counts
// the dots that open a component: exactly two before a separator or the
// end). Its own rules, in its own order.
std::string dos_stub_refuses(const std::string& name, const char* list = dos_reserved_bases) {
    const char* entry = nullptr;
    char digit = 0;
    switch (dos_name_fault(name.c_str(), &entry, &digit, list)) {
    case DOS_NAME_SAFE:
    case DOS_NAME_EMPTY:
        return "";
    case DOS_NAME_DRIVE:
        return "a \":\" in its name (an MS-DOS drive)";
    case DOS_NAME_PARENT:
        return "a \"..\" component in its name";
    case DOS_NAME_ABSOLUTE:
        return "an absolute name";
    case DOS_NAME_NO_FILE:
        return "a name that ends in no file name";
    case DOS_NAME_RESERVED:
        break;
    }
    if (std::strcmp(entry, KIV_DOS_TEMP_BASE) == 0)
        return "the base " KIV_DOS_TEMP_BASE ", which the MS-DOS extractor keeps for its temporary files";
    return (list == dos_reserved_bases ? "the MS-DOS device name " : "the device name ") + dos_device(entry, digit);
}

// The Windows stub refuses first what the MS-DOS stub refuses (with
// Windows' own CONIN$ and CONOUT$ among the devices), then, on the name
// decoded from the OEM code page, what Win32 reads otherwise
// (platform/windows/name_fault.h). The prediction takes code page 437,
// where only 0xFD is a superscript digit (U+00B2) and no byte from 0x80 up
// is any of the other characters the rules look at.
std::string windows_stub_refuses(const std::string& name) {
    std::string why = dos_stub_refuses(name, windows_reserved_bases);
    if (!why.empty()) return why;
    std::u16string wide;
    for (char c : name) {
        uint8_t b = static_cast<uint8_t>(c);
        wide += static_cast<char16_t>(b == 0xFD ? 0xB2 : b < 0x80 ? b : 0x80);
    }
    const char16_t* component = nullptr;
    switch (windows_name_fault(wide.c_str(), &component)) {
    case WINDOWS_NAME_SAFE:
        return "";
    case WINDOWS_NAME_CHARACTER:
        return "a character that Windows names cannot hold (one of <>:\"|?*)";
    case WINDOWS_NAME_EMPTY_COMPONENT:
        return "an empty component in its name";
    case WINDOWS_NAME_TRAILING:
        return "a component that ends in a dot or a blank, which Windows drops";
    case WINDOWS_NAME_DEVICE:
        break;
    }
    return "the Windows device name " + printable_name(name.substr(static_cast<size_t>(component - wide.c_str()), 4));
}

// The Linux stub refuses an absolute name, and what the MS-DOS stub would
// take for a way out of the current directory (a leading "\", a colon, a
// ".." between "/" or "\"), so that one archive gives one console on both
// hosts: its own rule, linux_name_fault.
std::string linux_stub_refuses(const std::string& name) {
    switch (linux_name_fault(name.c_str())) {
    case LINUX_NAME_SAFE:
        return "";
    case LINUX_NAME_ABSOLUTE:
        return "an absolute name";
    case LINUX_NAME_DOS_ABSOLUTE:
        return "an absolute name on MS-DOS (a leading \"\\\")";
    case LINUX_NAME_DRIVE:
        return "a \":\" in its name (an MS-DOS drive)";
    case LINUX_NAME_PARENT:
        return "a \"..\" component in its name";
    }
    return "";
}

}  // namespace

NameFate member_fate(const std::string& name, bool dos, bool windows) {
    // The core's rules, in the member loop's order. The one-character name
    // "!" is the notice: shown on the console, never written to a file.
    NameFate f;
    if (name == notice_name()) {
        f.kind = NameFate::NOTICE;
        return f;
    }
    // A name ending in "/" is a directory entry: nothing is created, and the
    // next header follows this one directly. The test is made before any
    // other, so it holds for any such name, "../" and "/" among them.
    if (is_directory_entry(name)) {
        f.kind = NameFate::DIRECTORY_ENTRY;
        return f;
    }
    // A control byte (a zero byte included) would reach the terminal as a
    // command, or cut the name that is shown off from the one created: the
    // loop prints it as "?" and creates nothing.
    if (has_control_byte(name)) return refused("a control character in its name");
    // No host creates the empty name.
    if (name.empty()) return refused("an empty name");

    std::string why = dos ? dos_stub_refuses(name) : windows ? "" : linux_stub_refuses(name);
    if (why.empty() && windows) why = windows_stub_refuses(name);
    if (!why.empty()) return refused(why);
    // Windows reads "\\" as a separator as MS-DOS does, and takes names in
    // either case for the same file.
    const bool backslash = dos || windows;

    // The host walks the directories in the name from the current directory
    // and creates none of them; "" and "." components stay where they are.
    // A last component that is empty or "." names no file of its own.
    std::vector<std::string> parts = components(name, backslash), kept;
    if (parts.back().empty() || parts.back() == ".") return refused("a name that ends in no file name");
    // Two separators in a row ("A\\\\B"): MS-DOS versions differ, one
    // reading them as one, another refusing the path.
    if (dos)
        for (const std::string& p : parts)
            if (p.empty()) return refused("an empty component in its name", "MS-DOS reads two separators as one or refuses the name");
    for (const std::string& p : parts)
        if (!p.empty() && p != ".") kept.push_back(p);
    // MS-DOS itself creates only 8.3 names: it cuts a longer one short (so
    // the file would have another name) or refuses it.
    if (dos)
        for (const std::string& p : kept)
            if (!is_dos_name(p))
                return refused("not an MS-DOS 8.3 name (" + printable_name(p) + ")",
                               "MS-DOS shortens such a name or refuses it");
    for (size_t i = 0; i < kept.size(); ++i) {
        std::string part = kept[i];
        if (backslash)
            for (char& c : part)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (i > 0) f.key += key_separator(backslash);
        f.key += part;
        if (i + 1 < kept.size()) f.directory += (i > 0 ? std::string(1, key_separator(backslash)) : "") + kept[i];
    }
    return f;
}

// The extractor's rules (member_fate, for the stub the file is made for)
// and the builder's stricter ones: "!" is the notice's, and members are
// made flat, into the directory the file is run in, so no separator of
// either host. What the extractor refuses is said in its words, as `mksfx
// test` says it (a control character, a device, the temporary base, a name
// that is not 8.3 on MS-DOS, a ":" for a drive).
std::string member_name_problem(const std::string& name, bool dos, bool windows) {
    if (name == notice_name()) return "the name \"!\" is kept for the notice (use --notice)";
    NameFate fate = member_fate(name, dos, windows);
    if (fate.kind == NameFate::REFUSED) return "the member name is refused: " + fate.why + ": " + fate.outcome;
    if (name.find('/') != std::string::npos) return "the member name holds a \"/\"";
    if (name.find('\\') != std::string::npos)
        return "the member name holds a \"\\\", which MS-DOS takes for a directory separator";
    if (name.size() > MAX_NAME_LENGTH)
        return "the member name is longer than " + std::to_string(MAX_NAME_LENGTH) + " bytes";
    return "";
}

}  // namespace mksfx
