// The Linux stub's own local time (src/platform/linux/local_time.cpp)
// against the C library's mktime and localtime, zone by zone: every moment
// at which a zone's clock changes between 1980 and 2108 and the local times
// around it, and times spread over the whole range. The two must agree on
// which local times exist, and name the same moment for each; where a local
// time comes twice (a clock put back), the stub names the first.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/local_time.h"
#include "stub_time_cases.h"

namespace {

const char kZoneDir[] = "/usr/share/zoneinfo/";

struct Fields {
    int year, month, day, hour, minute, second;
    bool operator==(const Fields& o) const {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
               second == o.second;
    }
};

struct tm to_tm(const Fields& f) {
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    t.tm_isdst = -1;
    return t;
}

Fields of_tm(const struct tm& t) { return {t.tm_year + 1900, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}; }

// The C library's local time of moment t, in the zone TZ names.
Fields shown_at(time_t t) {
    struct tm out;
    localtime_r(&t, &out);
    return of_tm(out);
}

// "" stands for TZ not set: the system's zone, /etc/localtime.
void use_zone(const std::string& tz) {
    if (tz.empty()) unsetenv("TZ");
    else setenv("TZ", tz.c_str(), 1);
    tzset();
    load_zone(tz.empty() ? nullptr : tz.c_str());
}

// One local time: both agree that it exists (or not) and on its moment.
// Returns false after the first disagreement, which it reports.
bool agree(const std::string& tz, const Fields& f) {
    struct tm theirs = to_tm(f), ours = to_tm(f);
    time_t expected = mktime(&theirs);
    time_t got = local_mktime(&ours);
    bool exists = of_tm(theirs) == f;
    bool ours_exists = of_tm(ours) == f;
    std::string at = tz + " " + std::to_string(f.year) + "-" + std::to_string(f.month + 1) + "-" +
                     std::to_string(f.day) + " " + std::to_string(f.hour) + ":" + std::to_string(f.minute);
    EXPECT_EQ(ours_exists, exists) << at;
    if (ours_exists != exists) return false;
    if (!exists) return true;
    // Ours shows f; if the library chose another moment, it must be a later
    // showing of the same time.
    EXPECT_EQ(shown_at(got), f) << at;
    if (got != expected) {
        EXPECT_LT(got, expected) << at << " (" << got << " against " << expected << ")";
        EXPECT_EQ(shown_at(expected), f) << at;
    }
    // ...and none earlier: an hour or half an hour before shows f too only
    // if ours is not the first.
    for (time_t back : {1800, 3600, 7200})
        EXPECT_FALSE(shown_at(got - back) == f) << at << " shown " << back << " s before";
    return !::testing::Test::HasFailure();
}

// Every change of offset from 1980 to 2108 (found day by day through the
// library's localtime), each with the clock's readings from two hours
// before to two hours after, a quarter hour apart, under the offsets on
// either side; then a time every 19 days and 7 hours, at odd minutes.
void sweep(const std::string& tz, bool changes = true) {
    use_zone(tz);
    time_t from = static_cast<time_t>(stubtimes::utc(1980, 1, 2, 0, 0, 0));
    time_t to = static_cast<time_t>(stubtimes::utc(2108, 12, 30, 0, 0, 0));
    auto offset_at = [](time_t t) {
        struct tm at;
        localtime_r(&t, &at);
        return at.tm_gmtoff;
    };
    auto wall = [](time_t t) {
        struct tm w;
        gmtime_r(&t, &w);
        return of_tm(w);
    };
    long offset = offset_at(from);
    for (time_t t = from; changes && t < to; t += 86400) {
        long before = offset;
        offset = offset_at(t);
        if (offset == before) continue;
        time_t change = t - 86400;
        while (offset_at(change) == before) change += 900;
        // the clock's readings near the change, under the old offset and the new
        for (time_t m = change - 2 * 3600; m <= change + 2 * 3600; m += 900)
            if (!agree(tz, wall(m + before)) || !agree(tz, wall(m + offset))) return;
    }
    for (time_t t = from; t < to; t += 19 * 86400 + 7 * 3600 + 13 * 60 + 14)
        if (!agree(tz, wall(t + offset_at(t)))) return;
}

// Zones with every kind of change: both hemispheres, half and quarter
// hours, summer time of 30 minutes and of two hours, a negative summer time
// (Dublin's winter), a day skipped at the date line (Apia, 2011), rules
// abolished or moved (Sao Paulo, Moscow, Tehran), a file whose changes are
// listed to 2087 (Casablanca), and zones with no changes.
const char* const kZones[] = {
    "Europe/Berlin",       "Europe/London",       "Europe/Dublin",        "Europe/Moscow",
    "America/New_York",    "America/Los_Angeles", "America/Sao_Paulo",    "America/Santiago",
    "America/Nuuk",        "America/Caracas",     "America/St_Johns",     "America/Asuncion",
    "Australia/Sydney",    "Australia/Adelaide",  "Australia/Lord_Howe",  "Pacific/Chatham",
    "Pacific/Apia",        "Pacific/Auckland",    "Asia/Kolkata",         "Asia/Kathmandu",
    "Asia/Tehran",         "Africa/Casablanca",   "Antarctica/Troll",     "Etc/UTC",
    "Etc/GMT+5",           "Asia/Tokyo",          "EST5EDT",
};

// Rules given as TZ, with no file: summer time by the month rule in both
// hemispheres and by day numbers, negative and late change times, a
// summer offset given, quoted names, offsets with minutes and seconds; and
// a value that is neither file nor rule (UTC). (All-year summer time is
// below: the library takes the new year's first hours for winter time.)
const char* const kRules[] = {
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "AEST-10AEDT,M10.1.0,M4.1.0/3",
    "NZST-12NZDT,M9.5.0,M4.1.0/3",
    "IST-1GMT0,M10.5.0,M3.5.0/1",
    "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
    "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
    "XXX3YYY,J60/2,300/3",
    "AAA3BBB2,59,J300",
    "MST7MDT",
    "<+0330>-3:30",
    "LMT-0:53:28",
    "UTC0",
    "bad",
};

TEST(LocalTime, AgreesWithTheLibraryInEveryKindOfZoneFile) {
    struct stat st;
    ASSERT_EQ(stat(kZoneDir, &st), 0) << "the tests need the zone files (Debian: tzdata)";
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone);
        sweep(zone);
        sweep(std::string(":") + kZoneDir + zone, false);  // the path form
    }
    sweep("");
}

TEST(LocalTime, AgreesWithTheLibraryOnRules) {
    for (const char* rule : kRules) {
        SCOPED_TRACE(rule);
        sweep(rule);
    }
}

// Every zone file there is, at times spread over the range: the reader
// must take each (or fall back as the library does).
TEST(LocalTime, AgreesWithTheLibraryInEveryZone) {
    std::vector<std::string> zones;
    std::vector<std::string> dirs = {""};
    while (!dirs.empty()) {
        std::string dir = dirs.back();
        dirs.pop_back();
        DIR* d = opendir((kZoneDir + dir).c_str());
        ASSERT_NE(d, nullptr) << dir;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name[0] == '.' || (dir.empty() && (name == "right" || name == "posix"))) continue;
            std::string path = dir + name;
            struct stat st;
            if (stat((kZoneDir + path).c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) dirs.push_back(path + "/");
            else if (S_ISREG(st.st_mode) && name.find('.') == std::string::npos) zones.push_back(path);
        }
        closedir(d);
    }
    ASSERT_GT(zones.size(), 300u);
    for (const std::string& zone : zones) {
        use_zone(zone);
        time_t from = static_cast<time_t>(stubtimes::utc(1980, 1, 1, 0, 0, 0));
        time_t to = static_cast<time_t>(stubtimes::utc(2108, 12, 31, 0, 0, 0));
        bool ok = true;
        for (time_t t = from; t < to && ok; t += 97 * 86400 + 5 * 3600 + 3 * 60 + 2) {
            struct tm wall;
            gmtime_r(&t, &wall);
            ok = agree(zone, of_tm(wall));
        }
        if (!ok) break;
    }
}

// A zone file cut short at every length or with bytes changed, and rules
// made of the rules' own characters at random: each is read or refused
// within its bytes (the sanitizer build watches), and the times of 1980 to
// 2107 still come out within a day of their UTC reading.
TEST(LocalTime, DamagedFilesAndRulesAreReadWithinTheirBytes) {
    std::ifstream in(std::string(kZoneDir) + "America/Sao_Paulo", std::ios::binary);
    std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 1000u);
    char dir[] = "/tmp/kiv-zones-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/zone";
    auto within_a_day = [](const std::string& what) {
        for (int year : {1980, 2040, 2107}) {
            struct tm t = to_tm({year, 5, 15, 12, 0, 0});
            long long got = local_mktime(&t), utc = stubtimes::utc(year, 6, 15, 12, 0, 0);
            EXPECT_LE(got, utc + 86400) << what;
            EXPECT_GE(got, utc - 86400) << what;
        }
    };
    std::mt19937 random(7);
    for (size_t round = 0; round < whole.size() + 2000; ++round) {
        std::vector<char> bytes = whole;
        if (round < whole.size()) {
            bytes.resize(round);
        } else {
            for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = static_cast<char>(random());
        }
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        load_zone(path.c_str());
        within_a_day("round " + std::to_string(round));
        if (HasFailure()) break;
    }
    unlink(path.c_str());
    rmdir(dir);
    const char alphabet[] = "0123456789+-:,./JMAB<>";
    for (int round = 0; round < 20000 && !HasFailure(); ++round) {
        std::string rule = round % 2 ? "CET-1CEST" : "";
        for (size_t n = random() % 24; n > 0; --n) rule += alphabet[random() % (sizeof alphabet - 1)];
        load_zone(rule.c_str());
        within_a_day(rule);
    }
}

// The cases the stub is held to in its end-to-end runs, straight.
TEST(LocalTime, HeaderTimesAndSkippedTimes) {
    struct Case {
        const char* tz;
        Fields local;
        long long expected;  // -1: names no moment
    } cases[] = {
        {"UTC0", {2026, 11, 22, 11, 30, 44}, stubtimes::utc(2026, 12, 22, 11, 30, 44)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 6, 1, 12, 0, 0}, stubtimes::utc(2026, 7, 1, 10, 0, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 2, 29, 2, 30, 0}, -1},
        // 02:30 on 25 October 2026 comes twice: first in summer time
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2026, 9, 25, 2, 30, 0}, stubtimes::utc(2026, 10, 25, 0, 30, 0)},
        {"Europe/Berlin", {2026, 9, 25, 2, 30, 0}, stubtimes::utc(2026, 10, 25, 0, 30, 0)},
        {"America/New_York", {2026, 10, 1, 1, 30, 0}, stubtimes::utc(2026, 11, 1, 5, 30, 0)},
        // Apia went from 29 December 2011 to 31 December: the 30th is not there
        {"Pacific/Apia", {2011, 11, 30, 12, 0, 0}, -1},
        {"Pacific/Apia", {2011, 11, 31, 12, 0, 0}, stubtimes::utc(2010 + 1, 12, 30, 22, 0, 0)},
        // summer time all year, across the new year too
        {"EST5EDT4,0/0,J365/25", {1980, 11, 31, 22, 0, 0}, stubtimes::utc(1981, 1, 1, 2, 0, 0)},
        {"EST5EDT4,0/0,J365/25", {1981, 0, 1, 1, 0, 0}, stubtimes::utc(1981, 1, 1, 5, 0, 0)},
        {"EST5EDT4,0/0,J365/25", {1981, 6, 1, 12, 0, 0}, stubtimes::utc(1981, 7, 1, 16, 0, 0)},
        // out-of-range fields are carried as mktime carries them
        {"UTC0", {2026, 12, 1, 0, 0, 0}, stubtimes::utc(2027, 1, 1, 0, 0, 0)},
        {"UTC0", {2026, -1, 1, 0, 0, 0}, stubtimes::utc(2025, 12, 1, 0, 0, 0)},
        {"UTC0", {2025, 1, 29, 24, 0, 0}, stubtimes::utc(2025, 3, 2, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        load_zone(c.tz);
        struct tm t = to_tm(c.local);
        time_t got = local_mktime(&t);
        bool exists = of_tm(t) == c.local;
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.local.year) + "-" + std::to_string(c.local.month + 1) +
                     "-" + std::to_string(c.local.day));
        if (c.expected == -1) {
            EXPECT_FALSE(exists);
        } else if (c.local.month < 0 || c.local.month > 11 || c.local.hour > 23) {
            EXPECT_EQ(got, c.expected);
        } else {
            EXPECT_TRUE(exists);
            EXPECT_EQ(got, c.expected);
        }
    }
}

}  // namespace
