// The member format: member headers written field by field and read back,
// the CRC-16 of a member's bytes, the stub's name field, MS-DOS times.
#include "archive/member_header.h"

#include <algorithm>
#include <array>
#include <climits>
#include <ctime>

#include "archive/member_writer.h"
#include "core/format_constants.h"

namespace mksfx {

// Eight bytes at a time: table k holds the CRC of a byte followed by k
// zero bytes, so the eight lookups of a word are independent of each other
// and the loop is not held up by one lookup waiting for the last. The
// tables are static, not allocated: crc16 also runs inside the extractor
// core's callbacks, where nothing may throw.
uint16_t crc16(const uint8_t* data, size_t size, uint16_t crc) {
    static const auto tables = [] {
        std::array<uint16_t, 8 * 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t v = static_cast<uint16_t>(i);
            for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
            t[i] = v;
        }
        for (unsigned k = 1; k < 8; ++k)
            for (unsigned i = 0; i < 256; ++i) {
                uint16_t v = t[(k - 1) * 256 + i];
                t[k * 256 + i] = static_cast<uint16_t>(t[v & 0xFF] ^ (v >> 8));
            }
        return t;
    }();
    const uint16_t* t = tables.data();
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint32_t x = crc ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8);
        crc = static_cast<uint16_t>(t[7 * 256 + (x & 0xFF)] ^ t[6 * 256 + (x >> 8 & 0xFF)] ^ t[5 * 256 + data[i + 2]] ^
                                    t[4 * 256 + data[i + 3]] ^ t[3 * 256 + data[i + 4]] ^ t[2 * 256 + data[i + 5]] ^
                                    t[256 + data[i + 6]] ^ t[data[i + 7]]);
    }
    for (; i < size; ++i) crc = static_cast<uint16_t>(t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

static void put_le(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes MemberHeader::encode() const {
    Bytes body;  // from the method identifier on
    for (size_t i = 0; i < METHOD_ID_LENGTH; ++i) body.push_back(i < method_id.size() ? static_cast<uint8_t>(method_id[i]) : 0);
    put_le(body, packed_size, 4);
    put_le(body, original_size, 4);
    put_le(body, time, 2);
    put_le(body, date, 2);
    body.push_back(attribute);
    body.push_back(level);
    body.push_back(static_cast<uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    put_le(body, crc, 2);
    body.insert(body.end(), extra.begin(), extra.end());

    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    Bytes out;
    out.push_back(static_cast<uint8_t>(size_override >= 0 ? size_override : body.size()));
    out.push_back(static_cast<uint8_t>(checksum_override >= 0 ? checksum_override : sum));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

long find_name_field(const Bytes& stub) {
    uint64_t at;
    return ByteSource::of(stub).find(stub.size(), KIV_RENAME_TEXT, NAME_FIELD_SIZE, &at)
               ? static_cast<long>(at + RENAME_TEXT_LENGTH)
               : -1;
}

bool set_name_field(Bytes& stub, const std::string& name) {
    long at = find_name_field(stub);
    if (at < 0 || name.size() > NAME_FIELD_SIZE - 1) return false;
    std::copy(name.begin(), name.end(), stub.begin() + at);
    stub[static_cast<size_t>(at) + name.size()] = 0;
    return true;
}

// The MS-DOS fields of a broken-down time, clamped to the years they hold.
static void dos_fields(const struct tm& tm, uint16_t* time, uint16_t* date) {
    if (tm.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;
        return;
    }
    if (tm.tm_year > 207) {
        *time = (23 << 11) | (59 << 5) | 29;
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    int seconds = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (seconds / 2));
    *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

void dos_time_date(long long unix_time, uint16_t* time, uint16_t* date, bool utc) {
    time_t t = static_cast<time_t>(unix_time);
    struct tm tm = {};
    // A time too far out for the C library's years lies far outside the
    // MS-DOS years too, on the side of its sign.
    if (static_cast<long long>(t) != unix_time || !(utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)))
        tm.tm_year = unix_time < 0 ? 0 : 1000;
    dos_fields(tm, time, date);
}

void member_time(long long file_time, const TimeRule& rule, uint16_t* time, uint16_t* date) {
    if (rule.fixed) {
        *time = rule.fixed_time;
        *date = rule.fixed_date;
        return;
    }
    dos_time_date(rule.clamp ? std::min(file_time, rule.clamp_to) : file_time, time, date, rule.utc);
}

// Reads exactly `digits` decimal digits at *p (all of them when digits is
// 0, at least one), moving *p past them. False on anything else or a value
// past what a long long holds.
static bool read_number(const char** p, int digits, long long* value) {
    const char* s = *p;
    long long v = 0;
    int n = 0;
    for (; *s >= '0' && *s <= '9' && (digits == 0 || n < digits); ++s, ++n) {
        if (v > (LLONG_MAX - (*s - '0')) / 10) return false;
        v = v * 10 + (*s - '0');
    }
    if (n == 0 || (digits != 0 && n != digits)) return false;
    *p = s;
    *value = v;
    return true;
}

bool parse_source_date_epoch(const std::string& value, long long* seconds) {
    const char* p = value.c_str();
    return read_number(&p, 0, seconds) && *p == 0;
}

bool parse_mtime(const std::string& when, bool utc, uint16_t* time, uint16_t* date) {
    if (when.find('\0') != std::string::npos) return false;
    const char* p = when.c_str();
    if (*p == '@') {
        ++p;
        bool negative = *p == '-';
        long long seconds;
        if (negative) ++p;
        if (!read_number(&p, 0, &seconds) || *p != 0) return false;
        dos_time_date(negative ? -seconds : seconds, time, date, utc);
        return true;
    }
    long long year, month, day, hour = 0, minute = 0, second = 0;
    auto sep = [&p](char c) { return *p == c ? (++p, true) : false; };
    if (!read_number(&p, 4, &year) || !sep('-') || !read_number(&p, 2, &month) || !sep('-') ||
        !read_number(&p, 2, &day))
        return false;
    if (*p == 'T' || *p == ' ') {
        ++p;
        if (!read_number(&p, 2, &hour) || !sep(':') || !read_number(&p, 2, &minute)) return false;
        if (sep(':') && !read_number(&p, 2, &second)) return false;
    }
    if (*p != 0) return false;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || (month == 2 && day == 29 && !leap))
        return false;
    if (hour > 23 || minute > 59 || second > 59) return false;
    // The fields are the date and time as they are to be shown: no zone
    // is applied to them.
    struct tm tm = {};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    dos_fields(tm, time, date);
    return true;
}

static uint32_t get_le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Each header is read on its own (at most 257 bytes) at its 64-bit offset,
// so that a file of any size is walked in constant memory.
bool read_members(const ByteSource& file, uint64_t offset, std::vector<MemberInfo>* members, bool* closed,
                  std::string* error) {
    members->clear();
    *closed = false;
    uint64_t at = offset;
    uint8_t b[MAX_HEADER_COUNT + 2];
    auto fail = [&](const std::string& why) {
        *error = (file.read_error.empty() ? why : file.read_error) + " at offset " + std::to_string(at);
        return false;
    };
    while (at < file.size) {
        if (!file.read(at, b, 1)) return fail("member header unreadable");
        if (b[HDR_SIZE] == 0) {
            *closed = true;
            return true;
        }
        size_t h = b[HDR_SIZE];
        if (!file.read(at, b, h + 2)) return fail("member header cut short");
        // The counted bytes hold the fixed fields from the method on, the
        // name and the 2-byte CRC.
        if (h < HDR_NAME || b[HDR_NAME_LENGTH] > h - HDR_NAME) return fail("member header too short for its name");
        uint8_t sum = 0;
        for (size_t i = HDR_METHOD; i < h + 2; ++i) sum = static_cast<uint8_t>(sum + b[i]);
        if (sum != b[HDR_CHECKSUM]) return fail("member header checksum wrong");
        MemberInfo m;
        m.offset = at;
        MemberHeader& hd = m.header;
        hd.method_id.assign(b + HDR_METHOD, b + HDR_METHOD + METHOD_ID_LENGTH);
        for (int method : {0, 4, 5, 6})
            if (hd.method_id == method_id(method)) m.method = method;
        if (m.method < 0) return fail("unknown method \"" + printable_name(hd.method_id) + "\"");
        hd.packed_size = get_le(b + HDR_PACKED, 4);
        hd.original_size = get_le(b + HDR_ORIGINAL, 4);
        hd.time = static_cast<uint16_t>(get_le(b + HDR_TIME, 2));
        hd.date = static_cast<uint16_t>(get_le(b + HDR_DATE, 2));
        hd.attribute = b[HDR_ATTRIBUTE];
        hd.level = b[HDR_LEVEL];
        size_t n = b[HDR_NAME_LENGTH];
        hd.name.assign(b + HDR_NAME, b + HDR_NAME + n);
        hd.crc = static_cast<uint16_t>(get_le(b + HDR_NAME + n, 2));
        hd.extra.assign(b + HDR_NAME + n + 2, b + h + 2);
        m.data_offset = at + h + 2;
        uint64_t data = data_read(m);
        if (!file.holds(m.data_offset, data)) {
            // The header is whole: the member is named, and kept for the
            // extractor's walk, which begins it.
            uint64_t there = file.size > m.data_offset ? file.size - m.data_offset : 0;
            m.cut = true;
            members->push_back(m);
            *error = printable_name(hd.name) + ": member data cut short: " + std::to_string(there) + " of its " +
                     std::to_string(data) + " bytes are in the file (its header at offset " + std::to_string(at) + ")";
            return false;
        }
        members->push_back(m);
        at = next_by_sizes(m);
    }
    return true;
}

bool read_members(const Bytes& file, size_t offset, std::vector<MemberInfo>* members, std::string* error) {
    bool closed;
    return read_members(ByteSource::of(file), offset, members, &closed, error);
}

}  // namespace mksfx
