// Local time from a zone file or a zone rule.
//
// A zone file (TZif, versions 1 to 4) lists the moments at which the zone's
// clock changed and, for each, the kind of time it changed to: an offset
// from UTC and a daylight-saving flag. Version 2 and later repeat the list
// with 64-bit moments after the 32-bit one, and end with a rule, in the form
// of a TZ value, for every moment after the last in the list. Leap-second
// records are skipped: a file under "right/" then gives its offsets
// without the leap-second count.
//
// A rule is "STDoffset[DST[offset][,start[/time],end[/time]]]": the names are
// three or more letters or a <quoted> form, offsets count hours west of UTC
// ("CET-1" is an hour east), and the changes fall on a day of the year
// counted without February 29 (Jn), with it from 0 (n), or on the w-th
// weekday d of month m, w = 5 meaning the last (Mm.w.d). A change comes at
// its time of day, 02:00 unless given, counted in the time it ends. A rule
// with a summer name and no dates changes on the second Sunday of March
// and the first of November.
//
// Everything here reads TZ and files that the user's system provides, never
// the archive; still, every count and index of a file is checked against the
// bytes read, and a file or rule that does not parse means UTC.
//
// Days are counted from 1900-01-01 and years walked one by one: the stub
// asks for the years of MS-DOS stamps (1980 to 2108), and a walk is a few
// bytes where the closed forms of the calendar are a few hundred.
#include "local_time.h"

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int64_t DAY = 86400;
constexpr int64_t FROM_1900 = 25567 * DAY;  // 1900-01-01 to 1970-01-01, in seconds

// A day of a rule: its kind ('J', 'D' for a plain day number, 'M'), its
// numbers (the day's, or the month, week and weekday), and the change's time
// of day in seconds.
struct RuleDay {
    char kind;
    int32_t number[3];
    int32_t time;
};

struct Rule {
    int32_t standard, summer;  // seconds east of UTC
    bool has_summer;
    RuleDay start, end;
};

struct Zone {
    // From a file: count moments (8 bytes each, or 4 for a version-1 file,
    // big-endian), count kind indexes, and kinds of 6 bytes each.
    const uint8_t* moments;
    const uint8_t* indexes;
    const uint8_t* kinds;
    uint32_t count, kind_count, moment_size;
    bool has_rule;  // the rule holds after the last moment (or always)
    Rule rule;
};

Zone zone;
uint8_t file_bytes[65536];  // the zone file, as read
char path[512];

// A multiple of 4 is a leap year unless it is one of 100 (a multiple of 25)
// and not of 400 (of 16).
__attribute__((noinline)) bool is_leap(int year) { return (year & 3) == 0 && (year % 25 != 0 || (year & 15) == 0); }

__attribute__((noinline)) int month_length(int year, int month) {  // month from 0
    static const uint8_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return lengths[month] + (month == 1 && is_leap(year));
}

// Days from 1900-01-01 to day (from 1) of month (from 0) of year. Years
// are taken four at a time while they last, from 1900 on: each four has
// one multiple of 4, its first.
int64_t days_to(int year, int month, int64_t day) {
    for (int y = 1900, n; y < year; y += n) {
        n = year - y >= 4 ? 4 : 1;
        day += 365 * n + is_leap(y);
    }
    for (int m = 0; m < month; ++m) day += month_length(year, m);
    return day - 1;
}

// The civil date of day count days from 1900-01-01 (a Monday).
struct Date {
    int year, month, day, year_day, weekday;
};

Date date_of(int64_t days) {
    Date d;
    d.year = 1900;
    d.weekday = static_cast<int>((days + 1) % 7);
    for (int n; days >= 365 + is_leap(d.year); d.year += n) {
        n = days >= 4 * 365 + 1 ? 4 : 1;
        days -= 365 * n + is_leap(d.year);
    }
    d.year_day = static_cast<int>(days);
    for (d.month = 0; days >= month_length(d.year, d.month); ++d.month) days -= month_length(d.year, d.month);
    d.day = static_cast<int>(days) + 1;
    return d;
}

// --- Rules -------------------------------------------------------------

// Reads a number from min to max at *s.
bool read_number(const char** s, int32_t min, int32_t max, int32_t* value) {
    int32_t v = 0;
    const char* p = *s;
    for (; *p >= '0' && *p <= '9' && v <= max; ++p) v = v * 10 + (*p - '0');
    if (p == *s || v < min || v > max) return false;
    *s = p;
    *value = v;
    return true;
}

// [+-]hh[:mm[:ss]] in seconds, hours at most max_hours.
bool read_clock(const char** s, int32_t max_hours, int32_t* seconds) {
    int32_t sign = **s == '-' ? -1 : 1, value, part;
    if (**s == '+' || **s == '-') ++*s;
    if (!read_number(s, 0, max_hours, &value)) return false;
    for (int i = 0; i < 2; ++i) {
        value *= 60;
        if (**s != ':') continue;
        ++*s;
        if (!read_number(s, 0, 59, &part)) return false;
        value += part;
    }
    *seconds = sign * value;
    return true;
}

bool read_name(const char** s) {
    const char* p = *s;
    bool quoted = *p == '<';
    p += quoted;
    while (quoted ? *p != '>' && *p != 0 : (*p | 0x20) >= 'a' && (*p | 0x20) <= 'z') ++p;
    bool good = p - *s - quoted >= 3 && (!quoted || *p == '>');
    *s = p + quoted;
    return good;
}

// A change: ",Jn", ",n" or ",Mm.w.d", then "/time" if given.
bool read_change(const char** s, RuleDay* day) {
    static const int32_t low[3] = {1, 1, 0}, high[3] = {12, 5, 6};
    if (*(*s)++ != ',') return false;
    day->kind = **s == 'J' || **s == 'M' ? *(*s)++ : 'D';
    day->time = 7200;
    bool by_month = day->kind == 'M';
    for (int i = 0; i < (by_month ? 3 : 1); ++i)
        if ((i != 0 && *(*s)++ != '.') ||
            !read_number(s, by_month ? low[i] : day->kind == 'J', by_month ? high[i] : 365, &day->number[i]))
            return false;
    if (**s != '/') return true;
    ++*s;
    return read_clock(s, 167, &day->time);
}

bool parse_rule(const char* s, Rule* rule) {
    int32_t west;
    if (!read_name(&s) || !read_clock(&s, 24, &west)) return false;
    rule->standard = -west;
    rule->summer = rule->standard + 3600;
    rule->has_summer = *s != 0;
    if (!rule->has_summer) return true;
    if (!read_name(&s)) return false;
    if (*s != ',' && *s != 0) {
        if (!read_clock(&s, 24, &west)) return false;
        rule->summer = -west;
    }
    if (*s == 0) s = ",M3.2.0,M11.1.0";
    return read_change(&s, &rule->start) && read_change(&s, &rule->end) && *s == 0;
}

// Day of the year (from 0) on which a rule's change falls in year.
int rule_day(const RuleDay& r, int year) {
    int32_t n = r.number[0];
    if (r.kind != 'M') return n - (r.kind == 'J' && (n < 60 || !is_leap(year)));
    int64_t first = days_to(year, n - 1, 1);
    int day = static_cast<int>((r.number[2] - (first + 1) % 7 + 7) % 7 + (r.number[1] - 1) * 7);
    while (day >= month_length(year, n - 1)) day -= 7;
    return static_cast<int>(first - days_to(year, 0, 1)) + day;
}

// The rule's offset at t (seconds from 1900), and whether it is summer time.
int32_t rule_offset(const Rule& r, int64_t t, bool* summer) {
    *summer = false;
    if (!r.has_summer) return r.standard;
    int year = date_of((t + r.standard) / DAY).year;
    int64_t year_start = days_to(year, 0, 1) * DAY;
    int64_t start = year_start + rule_day(r.start, year) * DAY + r.start.time - r.standard;
    int64_t end = year_start + rule_day(r.end, year) * DAY + r.end.time - r.summer;
    *summer = start < end ? t >= start && t < end : t < end || t >= start;
    return *summer ? r.summer : r.standard;
}

// --- Zone files --------------------------------------------------------

// A big-endian number of size bytes, sign-extended from 4 of them.
__attribute__((noinline)) int64_t big_endian(const uint8_t* p, uint32_t size) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v = v << 8 | p[i];
    return size == 4 ? static_cast<int32_t>(v) : static_cast<int64_t>(v);
}

// Takes the header at at and its lists into zone; false if any list would
// run past end, an index names no kind or an offset is more than a day.
// *next is the end of the lists.
bool read_block(uint8_t* at, const uint8_t* end, uint32_t moment_size, uint8_t** next) {
    if (end - at < 44 || memcmp(at, "TZif", 4) != 0) return false;
    uint64_t counts[6];  // UT flags, standard flags, leap seconds, moments, kinds, name bytes
    for (int i = 0; i < 6; ++i) counts[i] = static_cast<uint32_t>(big_endian(at + 20 + 4 * i, 4));
    uint64_t size = counts[3] * (moment_size + 1) + counts[4] * 6 + counts[5] + counts[2] * (moment_size + 4) +
                    counts[1] + counts[0];
    at += 44;
    if (counts[4] == 0 || size > static_cast<uint64_t>(end - at)) return false;
    zone.moments = at;
    zone.count = static_cast<uint32_t>(counts[3]);
    zone.indexes = at + zone.count * moment_size;
    zone.kinds = zone.indexes + zone.count;
    zone.kind_count = static_cast<uint32_t>(counts[4]);
    zone.moment_size = moment_size;
    for (uint32_t i = 0; i < zone.count; ++i)
        if (zone.indexes[i] >= zone.kind_count) return false;
    // Offsets lie within a day of UTC (the search in local_mktime counts on it).
    for (uint32_t i = 0; i < zone.kind_count; ++i)
        if (static_cast<uint64_t>(big_endian(zone.kinds + 6 * i, 4) + 89999) > 89999 + 93599) return false;
    *next = at + size;
    return true;
}

bool read_file(const char* name) {
    if (name[0] != '/') {
        static const char dir[] = "/usr/share/zoneinfo/";
        size_t length = strlen(name);
        if (length >= sizeof path - sizeof dir) return false;
        memcpy(path, dir, sizeof dir - 1);
        memcpy(path + sizeof dir - 1, name, length + 1);
        name = path;
    }
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t size = 0;
    ssize_t got;
    while (size < sizeof file_bytes && (got = read(fd, file_bytes + size, sizeof file_bytes - size)) > 0)
        size += static_cast<size_t>(got);
    close(fd);
    uint8_t* end = file_bytes + size;
    uint8_t* next;
    if (!read_block(file_bytes, end, 4, &next)) return false;
    if (file_bytes[4] < '2') return true;
    if (!read_block(next, end, 8, &next)) return false;
    // The footer: the rule between two newlines, empty when there is none.
    if (next == end || *next != '\n') return true;
    uint8_t *rule = next + 1, *stop = rule;
    while (stop < end && *stop != '\n') ++stop;
    if (stop < end && stop > rule) {
        *stop = 0;
        zone.has_rule = parse_rule(reinterpret_cast<const char*>(rule), &zone.rule);
    }
    return true;
}

// The zone's offset at t (seconds from 1900), and whether it is summer time.
int32_t offset_at(int64_t t, bool* summer) {
    // The moments before low are at or before t, those from high on after it.
    uint32_t low = 0, high = zone.count;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        if (big_endian(zone.moments + mid * zone.moment_size, zone.moment_size) <= t - FROM_1900) low = mid + 1;
        else high = mid;
    }
    if (low == zone.count && zone.has_rule) return rule_offset(zone.rule, t, summer);
    const uint8_t* kind = low == 0 ? zone.kinds : zone.kinds + 6 * zone.indexes[low - 1];
    *summer = kind != nullptr && kind[4] != 0;
    return kind == nullptr ? 0 : static_cast<int32_t>(big_endian(kind, 4));
}

}  // namespace

void load_zone(const char* tz) {
    memset(&zone, 0, sizeof zone);
    const char* file = tz == nullptr ? "/etc/localtime" : *tz == ':' ? tz + 1 : tz;
    if (tz != nullptr && *tz == 0) return;
    if (read_file(file)) return;
    memset(&zone, 0, sizeof zone);
    if (file == tz) zone.has_rule = parse_rule(tz, &zone.rule);
}

time_t local_mktime(struct tm* tm) {
    int months = tm->tm_mon % 12, year = tm->tm_year + 1900 + tm->tm_mon / 12;
    if (months < 0) months += 12, --year;
    int64_t local = days_to(year, months, tm->tm_mday) * DAY + int64_t{tm->tm_hour} * 3600 +
                    int64_t{tm->tm_min} * 60 + tm->tm_sec;
    // The moment is local less the offset in force at it. Offsets lie within
    // a day of UTC: the offsets in force a day either side of local and at
    // local itself, each tried and then the offset at the moment it gives,
    // find every moment that shows local. The earliest wins; where none
    // does (a skipped time) the last guess stands.
    bool summer;
    int64_t t = 0, best = INT64_MAX;
    for (int64_t from = local - DAY; from <= local + DAY; from += DAY)
        for (int64_t probe = from, step = 0; step < 2; ++step, probe = t) {
            t = local - offset_at(probe, &summer);
            if (t + offset_at(t, &summer) == local && t < best) best = t;
        }
    if (best != INT64_MAX) t = best;
    int64_t shown = t + offset_at(t, &summer);
    Date d = date_of(shown / DAY);
    int seconds = static_cast<int>(shown % DAY);
    tm->tm_sec = seconds % 60;
    tm->tm_min = seconds / 60 % 60;
    tm->tm_hour = seconds / 3600;
    tm->tm_mday = d.day;
    tm->tm_mon = d.month;
    tm->tm_year = d.year - 1900;
    tm->tm_wday = d.weekday;
    tm->tm_yday = d.year_day;
    tm->tm_isdst = summer;
    return static_cast<time_t>(t - FROM_1900);
}
