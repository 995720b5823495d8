// What the end-to-end tests of the Linux stub share: self-extracting files
// made from build/sfxstub and hand-made archives, a temporary directory to
// run them in, the console they must show, and members of a few shapes.
#ifndef KIV_E2E_SANDBOX_H
#define KIV_E2E_SANDBOX_H

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"
#include "archive/name_field.h"
#include "process.h"
#include "streams.h"

namespace e2e {

using fixture::Bytes;
using fixture::Member;
using fixture::RunOptions;
using fixture::RunResult;

inline const std::string kBanner = "Kiv's SFX 2.54 S\r\n";

// The console of a run: the banner, then each line begun by the member
// loop's CR LF. A run that reaches the archive's end has "" as last line.
inline std::string screen(const std::vector<std::string>& lines) {
    std::string out = kBanner;
    for (const auto& line : lines) out += "\r\n" + line;
    return out;
}

inline const Bytes& stub() {
    static const Bytes bytes = fixture::read_file(fixture::build_path("sfxstub"));
    return bytes;
}

// stub + name field + archive, executable.
inline void write_sfx(const std::string& path, const Bytes& archive, const std::string& name = "TEST.EXE",
                      int mode = 0755) {
    Bytes file = stub();
    ASSERT_TRUE(mksfx::set_name_field(file, name));
    file.insert(file.end(), archive.begin(), archive.end());
    fixture::write_file(path, file, mode);
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::string text(const std::string& path) {
    Bytes b = fixture::read_file(path);
    return std::string(b.begin(), b.end());
}

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A temporary directory holding test.sfx and an empty out/, where the stub
// runs.
struct Sandbox {
    fixture::TempDir dir;
    std::string sfx = dir / "test.sfx";
    std::string out = dir / "out";

    explicit Sandbox(const Bytes& archive, const std::string& name = "TEST.EXE") {
        write_sfx(sfx, archive, name);
        ::mkdir(out.c_str(), 0755);
    }
    std::string at(const std::string& name) const { return out + "/" + name; }
    RunResult run(const std::string& keys = "", RunOptions options = {}) const {
        options.cwd = out;
        options.input = keys;
        return fixture::run_program({sfx}, options);
    }
};

inline Member notice(const std::string& content) { return fixture::stored("!", fixture::bytes(content)); }

// A method 5 or 6 member of 76,801 bytes: a literal and 300 matches of 256
// at distance 1, decoded in three runs of the window (three dots).
inline Member compressed(int method, const std::string& name) {
    fixture::Stream s(method);
    s.flat_block(301);
    s.literal('k');
    for (int i = 0; i < 300; ++i) s.match(256, 1);
    return fixture::packed(method, name, s.bytes(), s.expected());
}

// A method 5 member whose block header's length-of-lengths count, 20, is
// over its limit of 19.
inline Member broken(const std::string& name) {
    mksfx::BitWriter w;
    w.put(1, 16);
    w.put(20, 5);
    return fixture::packed(5, name, w.finish(), fixture::bytes("abc"));
}

// The modification time the fixture's members carry (kDate, kTime), read
// as local time, as the stub reads it.
inline time_t fixture_mtime() {
    struct tm t = {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 22;
    t.tm_hour = 11;
    t.tm_min = 30;
    t.tm_sec = 44;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace e2e

#endif
