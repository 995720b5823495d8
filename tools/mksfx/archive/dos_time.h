// MS-DOS dates and times, as member headers hold them: packed into two
// 16-bit words, in two-second steps, from 1980 to 2107.
#ifndef MKSFX_ARCHIVE_DOS_TIME_H
#define MKSFX_ARCHIVE_DOS_TIME_H

#include <ctime>
#include <cstdint>
#include <string>

namespace mksfx {

// The MS-DOS fields of a broken-down time, clamped to the years they hold
// as dos_time_date says.
void dos_fields(const struct tm& tm, uint16_t* time, uint16_t* date);

// MS-DOS packed time and date of a Unix time, in local time (with utc, in
// UTC). Years before 1980 are given as 1980-01-01 00:00:00, years after
// 2107 as 2107-12-31 23:59:58: the fields have no room for them. Seconds
// are kept in units of two, rounded down.
void dos_time_date(long long unix_time, uint16_t* time, uint16_t* date, bool utc = false);

// How a build dates its members: from each file's modification time, in
// local time or UTC, no later than SOURCE_DATE_EPOCH when that is set; or
// all at one fixed time (--mtime), which SOURCE_DATE_EPOCH does not move.
struct TimeRule {
    bool utc = false;
    bool clamp = false;  // file times later than clamp_to count as clamp_to
    long long clamp_to = 0;
    bool fixed = false;  // every member at fixed_time, fixed_date
    uint16_t fixed_time = 0, fixed_date = 0;
};

// The MS-DOS time and date of a member whose file was last modified at
// file_time (Unix time), under the rule.
void member_time(long long file_time, const TimeRule& rule, uint16_t* time, uint16_t* date);

// "2026-12-22 11:30:44" from MS-DOS packed words.
std::string format_dos_time(uint16_t time, uint16_t date);

}  // namespace mksfx

#endif
