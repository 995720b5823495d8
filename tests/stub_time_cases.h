// The file-time cases that every stub run on real files is held to: a
// header's MS-DOS date and time read as local time in a zone (the time it
// must give the file), and stamps that name no real moment (the file keeps
// the time of its writing). The Linux stub runs them natively, the Windows
// stub under wine.
#ifndef KIV_TEST_STUB_TIME_CASES_H
#define KIV_TEST_STUB_TIME_CASES_H

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"

namespace stubtimes {

constexpr uint16_t dos_time(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }
constexpr uint16_t dos_date(int y, int mo, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (mo << 5) | d); }

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
inline long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

inline long long utc(int y, int mo, int d, int h, int mi, int s) {
    return days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
}

// A zone with a clock change, given as a rule so that no zone file is needed:
// UTC+1, summer time UTC+2 from the last Sunday of March 02:00 to the last
// Sunday of October 03:00.
inline const char* const kCentral = "TZ=CET-1CEST,M3.5.0,M10.5.0/3";

struct HeaderTime {
    const char* what;
    const char* tz;
    uint16_t date, time;
    long long expected;  // the file's modification time, Unix seconds
};

inline std::vector<HeaderTime> header_times() {
    return {
        {"UTC", "TZ=UTC0", dos_date(2026, 12, 22), dos_time(11, 30, 44), utc(2026, 12, 22, 11, 30, 44)},
        {"earliest", "TZ=UTC0", dos_date(1980, 1, 1), dos_time(0, 0, 0), utc(1980, 1, 1, 0, 0, 0)},
        {"latest", "TZ=UTC0", dos_date(2107, 12, 31), dos_time(23, 59, 58), utc(2107, 12, 31, 23, 59, 58)},
        {"leap day", "TZ=UTC0", dos_date(2024, 2, 29), dos_time(12, 0, 0), utc(2024, 2, 29, 12, 0, 0)},
        {"local winter time", kCentral, dos_date(2026, 1, 15), dos_time(12, 0, 0), utc(2026, 1, 15, 11, 0, 0)},
        {"local summer time", kCentral, dos_date(2026, 7, 1), dos_time(12, 0, 0), utc(2026, 7, 1, 10, 0, 0)},
    };
}

struct ImpossibleTime {
    const char* what;
    const char* tz;
    uint16_t date, time;
};

inline std::vector<ImpossibleTime> impossible_times() {
    return {
        {"month 0", "TZ=UTC0", dos_date(2026, 0, 10), dos_time(12, 0, 0)},
        {"month 13", "TZ=UTC0", dos_date(2026, 13, 10), dos_time(12, 0, 0)},
        {"month 15", "TZ=UTC0", dos_date(2026, 15, 10), dos_time(12, 0, 0)},
        {"day 0", "TZ=UTC0", dos_date(2026, 5, 0), dos_time(12, 0, 0)},
        {"29 February 2025", "TZ=UTC0", dos_date(2025, 2, 29), dos_time(12, 0, 0)},
        {"31 April", "TZ=UTC0", dos_date(2026, 4, 31), dos_time(12, 0, 0)},
        {"29 February 2100", "TZ=UTC0", dos_date(2100, 2, 29), dos_time(12, 0, 0)},
        {"hour 24", "TZ=UTC0", dos_date(2026, 5, 10), dos_time(24, 0, 0)},
        {"minute 60", "TZ=UTC0", dos_date(2026, 5, 10), dos_time(12, 60, 0)},
        {"seconds/2 of 30", "TZ=UTC0", dos_date(2026, 5, 10), static_cast<uint16_t>(dos_time(12, 0, 0) | 30)},
        {"skipped by the spring clock change", kCentral, dos_date(2026, 3, 29), dos_time(2, 30, 0)},
    };
}

// bad.txt with the impossible stamp, then good.txt of 2001-02-03 04:05:06.
inline fixture::Bytes impossible_archive(const ImpossibleTime& c) {
    fixture::Member bad = fixture::stored("bad.txt", fixture::bytes("x"));
    bad.header.date = c.date;
    bad.header.time = c.time;
    fixture::Member good = fixture::stored("good.txt", fixture::bytes("y"));
    good.header.date = dos_date(2001, 2, 3);
    good.header.time = dos_time(4, 5, 6);
    return fixture::archive({bad, good});
}

// bad.txt bears the time of the run (between before and after), good.txt
// its old stamp.
inline void expect_impossible_kept(const std::string& bad, const std::string& good, time_t before, time_t after) {
    struct stat st;
    ASSERT_EQ(::stat(bad.c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before - 1);
    EXPECT_LE(st.st_mtime, after + 1);
    ASSERT_EQ(::stat(good.c_str(), &st), 0);
    EXPECT_NE(st.st_mtime, 0);
    EXPECT_LT(st.st_mtime, before - 86400);
}

}  // namespace stubtimes

#endif
