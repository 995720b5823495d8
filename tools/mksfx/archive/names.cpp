// Names checked against MS-DOS's rules and the extractors', and printed
// with the bytes a terminal obeys escaped.
#include "archive/names.h"

#include <cstdio>
#include <cstring>

#include "core/format_constants.h"
#include "platform/dos/reserved_names.h"

namespace mksfx {

static bool dos_name_char(unsigned char c) {
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    for (const char* p = "!#$%&'()-@^_`{}~"; *p; ++p)
        if (c == static_cast<unsigned char>(*p)) return true;
    return false;
}

// The parts of an 8.3 name: base before the one dot, extension after it.
static bool split_83(const std::string& name, std::string* base, std::string* ext) {
    size_t dot = name.find('.');
    *base = name.substr(0, dot);
    *ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (dot != std::string::npos && (ext->empty() || ext->find('.') != std::string::npos)) return false;
    return !base->empty() && base->size() <= 8 && ext->size() <= 3;
}

std::string dos_device(const char* entry, char digit) {
    std::string device = entry;
    for (char& c : device)
        if (c == '#') c = digit;
    return device;
}

std::string dos_device_name(const std::string& name) {
    char digit = 0;
    const char* entry = dos_reserved_base(name.c_str(), &digit);
    return entry == nullptr || std::strcmp(entry, KIV_DOS_TEMP_BASE) == 0 ? "" : dos_device(entry, digit);
}

bool is_dos_name(const std::string& name) {
    std::string base, ext;
    if (!split_83(name, &base, &ext)) return false;
    for (char c : base + ext)
        if (!dos_name_char(static_cast<unsigned char>(c))) return false;
    // A device's base; the MS-DOS stub's temporary base is no device, and
    // the member name rules refuse it apart.
    char digit;
    const char* reserved = dos_reserved_base(name.c_str(), &digit);
    return reserved == nullptr || std::strcmp(reserved, KIV_DOS_TEMP_BASE) == 0;
}

std::string printable_name(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (is_terminal_control(c)) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(c));
            out += esc;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace mksfx
