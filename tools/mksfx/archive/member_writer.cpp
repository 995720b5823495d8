// Self-extracting files: names checked for the stub's field and for
// members, members written as their inputs are read (stored when
// compressing does not pay), and the listing of list.
#include "archive/member_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/format_constants.h"
#include "extractor/name_fate.h"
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

std::string name_field_problem(const std::string& name, bool dos) {
    if (name.empty()) return "the file name is empty";
    if (dos && !dos_device_name(name).empty()) return "the file name is the MS-DOS device name " + dos_device_name(name);
    if (dos && !is_dos_name(name)) return "the file name is not a valid MS-DOS 8.3 name";
    return "";
}

std::string name_field_text(const std::string& name) {
    return name.size() > 12 || has_control_byte(name) ? "" : name;
}

// The extractor's rules (member_fate, for the stub the file is made for)
// and the builder's stricter ones: "!" is the notice's, and members are
// made flat, into the directory the file is run in, so no separator of
// either host. What the extractor refuses is said in its words, as `mksfx
// test` says it (a control character, a device, the temporary base, a name
// that is not 8.3 on MS-DOS, a ":" for a drive).
std::string member_name_problem(const std::string& name, bool dos) {
    if (name == notice_name()) return "the name \"!\" is kept for the notice (use --notice)";
    NameFate fate = member_fate(name, dos);
    if (fate.kind == NameFate::REFUSED) return "the member name is refused: " + fate.why + ": " + fate.outcome;
    if (name.find('/') != std::string::npos) return "the member name holds a \"/\"";
    if (name.find('\\') != std::string::npos)
        return "the member name holds a \"\\\", which MS-DOS takes for a directory separator";
    if (name.size() > MAX_NAME_LENGTH)
        return "the member name is longer than " + std::to_string(MAX_NAME_LENGTH) + " bytes";
    return "";
}

// The size of the pieces an input is read in.
enum : size_t { READ_BLOCK = 1u << 20 };

bool write_member(const std::string& name, uint16_t time, uint16_t date, uint64_t size, int method,
                  const CompressOptions& options, InputSource* source, ByteSink* sink, MemberHeader* header,
                  std::string* error) {
    MemberHeader& h = *header;
    h = MemberHeader();
    h.method_id = method_id(0);
    h.original_size = static_cast<uint32_t>(size);
    h.time = time;
    h.date = date;
    h.attribute = 0x20;
    h.level = 0;
    h.name = name;
    // The header goes first with the sizes and the CRC still unknown; its
    // length does not depend on them.
    const uint64_t start = sink->size();
    Bytes encoded = h.encode();
    if (!sink->write(encoded.data(), encoded.size(), error)) return false;
    const uint64_t data_start = sink->size();
    Bytes block(static_cast<size_t>(std::min<uint64_t>(READ_BLOCK, std::max<uint64_t>(size, 1))));
    size_t got;
    uint16_t crc = 0;
    bool packed = false;
    if (method != 0 && size > 0) {
        CompressOptions o = options;
        o.method = method;
        StreamCompressor compressor(o, size);
        Bytes out;
        uint64_t written = 0;
        bool shrinks = true;
        // Once the stream is as long as the input, it cannot pay.
        auto put = [&]() {
            written += out.size();
            shrinks = written < size;
            bool ok = !shrinks || sink->write(out.data(), out.size(), error);
            out.clear();
            return ok;
        };
        do {
            if (!source->read(block.data(), block.size(), &got, error)) return false;
            crc = crc16(block.data(), got, crc);
            if (got > 0) compressor.add(block.data(), got, &out);
            else compressor.finish(&out);
            if (!put()) return false;
        } while (got > 0 && shrinks);
        if (shrinks) {
            packed = true;
            h.method_id = method_id(method);
            h.packed_size = static_cast<uint32_t>(written);
        } else if (!sink->truncate(data_start, error) || !source->rewind(error)) {
            return false;
        }
    }
    if (!packed) {
        crc = 0;
        uint64_t stored = 0;
        do {
            if (!source->read(block.data(), block.size(), &got, error)) return false;
            crc = crc16(block.data(), got, crc);
            if (!sink->write(block.data(), got, error)) return false;
            stored += got;
            if (options.progress && got > 0) options.progress(static_cast<size_t>(stored));
        } while (got > 0);
        h.packed_size = static_cast<uint32_t>(stored);
    }
    h.crc = crc;
    encoded = h.encode();
    return sink->write_at(start, encoded.data(), encoded.size(), error);
}

Member make_member(const std::string& name, const Bytes& content, uint16_t time, uint16_t date, int method,
                   const CompressOptions& options) {
    MemorySource source(content);
    MemorySink sink;
    Member m;
    std::string error;
    write_member(name, time, date, content.size(), method, options, &source, &sink, &m.header, &error);
    m.data.assign(sink.bytes.begin() + static_cast<long>(m.header.encode().size()), sink.bytes.end());
    m.method = m.header.method_id[3] - '0';
    return m;
}

std::string format_dos_time(uint16_t time, uint16_t date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9), (date >> 5) & 15u,
                  date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
    return buf;
}

static std::string ratio(uint64_t packed, uint64_t original) {
    if (original == 0) return "     -";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5.1f%%", 100.0 * double(packed) / double(original));
    return buf;
}

std::string listing(const std::vector<MemberInfo>& members, bool verbose) {
    std::string out = "Name          Method    Original      Packed  Ratio  Date       Time";
    out += verbose ? "      CRC   Level  Attr\n" : "\n";
    uint64_t total_original = 0, total_packed = 0;
    char line[1200];  // a printable name takes up to four bytes for each of its 233
    for (const MemberInfo& m : members) {
        const MemberHeader& h = m.header;
        int n = std::snprintf(line, sizeof line, "%-12s  %-5s  %10u  %10u %s  %s", printable_name(h.name).c_str(),
                              h.method_id.c_str(), h.original_size, h.packed_size,
                              ratio(h.packed_size, h.original_size).c_str(), format_dos_time(h.time, h.date).c_str());
        size_t used = n > 0 && static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : 0;
        if (verbose)
            std::snprintf(line + used, sizeof line - used, "  %04X  %5u    %02X\n", h.crc, h.level, h.attribute);
        else
            std::snprintf(line + used, sizeof line - used, "\n");
        out += line;
        total_original += h.original_size;
        total_packed += h.packed_size;
    }
    std::snprintf(line, sizeof line, "%-12s  %-5s  %10llu  %10llu %s\n",
                  (std::to_string(members.size()) + (members.size() == 1 ? " member" : " members")).c_str(), "",
                  static_cast<unsigned long long>(total_original), static_cast<unsigned long long>(total_packed),
                  ratio(total_packed, total_original).c_str());
    out += line;
    return out;
}

}  // namespace mksfx
