// Local time for the Linux stub, which links no C library: the zone that the
// TZ variable names (a zone file, or a rule such as "CET-1CEST,M3.5.0,
// M10.5.0/3"), or the system's own (/etc/localtime) when TZ is not set.
#ifndef KIV_LINUX_LOCAL_TIME_H
#define KIV_LINUX_LOCAL_TIME_H

#include <time.h>

// Makes tz (the value of TZ, or null when it is not set) the zone of
// local_mktime. A zone that cannot be read or parsed is UTC.
void load_zone(const char* tz);

// mktime in the loaded zone: the fields of *tm, which may lie out of their
// ranges, name a local time; the result is the moment it names, and *tm is
// rewritten with that moment's local time, normalized. A local time that a
// clock change skips names no moment: the result is then one at which the
// clock read another time, and *tm shows that time. A local time that comes
// twice (a clock put back) names the first moment it was shown; tm_isdst is
// not looked at.
time_t local_mktime(struct tm* tm);

#endif
