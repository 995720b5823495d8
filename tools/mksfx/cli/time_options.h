// The times a build is told from outside: --mtime's argument and the
// SOURCE_DATE_EPOCH environment variable.
#ifndef MKSFX_CLI_TIME_OPTIONS_H
#define MKSFX_CLI_TIME_OPTIONS_H

#include <cstdint>
#include <string>

namespace mksfx {

// A time as --mtime takes it: "@SECONDS" (Unix time, read in the zone of
// member times) or "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or
// "YYYY-MM-DDTHH:MM:SS" (a space for the T too), a date and time in that
// zone, kept as they are; outside the MS-DOS years as dos_time_date says.
// False when `when` is none of these or names no real date and time.
bool parse_mtime(const std::string& when, bool utc, uint16_t* time, uint16_t* date);

// The value of SOURCE_DATE_EPOCH: decimal digits, a Unix time. False when
// it is anything else.
bool parse_source_date_epoch(const std::string& value, long long* seconds);

}  // namespace mksfx

#endif
