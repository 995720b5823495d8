// MS-DOS packed file times, read as the hosts on Linux read them: a local
// time. Shared by the Linux stub and mksfx's host, so
// that a file gets the same time from either.
#ifndef KIV_POSIX_DOS_TIME_H
#define KIV_POSIX_DOS_TIME_H

#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

// The words name a local time: seconds/2 in bits 4-0, minutes in 10-5,
// hours in 15-11; day in 4-0, month in 8-5, years since 1980 in 15-9.
// mktime normalizes what it is given, so a field out of range (month 0 or
// 13, day 31 of April, hour 24, 60 seconds) or a local time skipped by a
// clock change comes back as another moment. Such a stamp names no real
// time: false, and the file keeps the time it has.
inline bool dos_local_time(uint16_t time, uint16_t date, time_t* when) {
    struct tm want;
    memset(&want, 0, sizeof want);
    want.tm_sec = (time & 0x1F) * 2;
    want.tm_min = (time >> 5) & 0x3F;
    want.tm_hour = time >> 11;
    want.tm_mday = date & 0x1F;
    want.tm_mon = ((date >> 5) & 0x0F) - 1;
    want.tm_year = (date >> 9) + 80;
    want.tm_isdst = -1;
    struct tm got = want;
    *when = mktime(&got);
    return *when != static_cast<time_t>(-1) && got.tm_sec == want.tm_sec && got.tm_min == want.tm_min &&
           got.tm_hour == want.tm_hour && got.tm_mday == want.tm_mday && got.tm_mon == want.tm_mon &&
           got.tm_year == want.tm_year;
}

// Gives the open file fd that modification time, when it names one; the
// access time is left alone.
inline void set_dos_file_time(int fd, uint16_t time, uint16_t date) {
    time_t when;
    if (!dos_local_time(time, date, &when)) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    futimens(fd, times);
}

#endif
