// Unix times and broken-down times turned into MS-DOS packed words, and
// those words shown.
#include "archive/dos_time.h"

#include <algorithm>
#include <cstdio>

namespace mksfx {

void dos_fields(const struct tm& tm, uint16_t* time, uint16_t* date) {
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

std::string format_dos_time(uint16_t time, uint16_t date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9), (date >> 5) & 15u,
                  date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
    return buf;
}

}  // namespace mksfx
