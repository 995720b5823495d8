// --mtime's forms and SOURCE_DATE_EPOCH read strictly: digits counted, no
// overflow, no date that the calendar does not have.
#include "cli/time_options.h"

#include <climits>
#include <ctime>

#include "archive/dos_time.h"

namespace mksfx {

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

}  // namespace mksfx
