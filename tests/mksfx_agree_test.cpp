// mksfx test and mksfx extract beside the extractor itself, on damaged
// files: for each file made by damaging a sound one (a bit flipped in a
// header or in the data, a size field changed, the file cut short, also
// inside its last member), what `mksfx test` says must be what a real run
// of the Linux stub does: the exit code, and as many members reported OK
// as the stub leaves files; and `mksfx extract` must leave the files the
// stub leaves, with their bytes, and end with its exit code. Where the
// stub stops at a member that fails, extract goes on: each further file it
// makes must be a member's input, whole. The one
// difference meant: a file cut right after a member, which the stub ends
// as the closing zero byte would, and test calls probably cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "archive.h"
#include "archive/member_header.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

using Files = std::map<std::string, Bytes>;

struct Verdicts {
    int test_code, stub_code, extract_code;
    size_t test_ok;
    Files stub_files, extracted;
    bool cut_after_member;
};

// The regular files under dir but X.SFX, by relative name, with their bytes.
Files files_under(const fs::path& dir) {
    Files files;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != "X.SFX")
            files[fs::relative(e.path(), dir).string()] = fixture::read_file(e.path());
    return files;
}

// The members `mksfx test` reports OK: lines "NAME ... OK", the closing
// summary aside.
size_t ok_lines(const std::string& out) {
    std::istringstream in(out);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2 && line.compare(line.size() - 2, 2, "OK") == 0 && line.find(": ") == std::string::npos) ++n;
    return n;
}

Verdicts judge(const Bytes& file) {
    fixture::TempDir dir;
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "out");
    fixture::write_file(dir / "X.SFX", file, 0755);
    fixture::write_file(dir / "run/X.SFX", file, 0755);
    Verdicts v{};
    fixture::RunResult t = fixture::run_program({fixture::build_path("mksfx"), "test", dir / "X.SFX"});
    v.test_code = t.exit_code;
    v.test_ok = ok_lines(t.out);
    v.cut_after_member = t.err.find("cut short") != std::string::npos;
    fixture::RunOptions o;
    o.cwd = dir / "run";
    o.no_stdin = true;
    fixture::RunResult s = fixture::run_program({dir / "run/X.SFX"}, o);
    v.stub_code = s.exit_code;
    v.stub_files = files_under(dir / "run");
    fixture::RunResult x = fixture::run_program({fixture::build_path("mksfx"), "extract", "-q", "-d", dir / "out", dir / "X.SFX"});
    v.extract_code = x.exit_code;
    v.extracted = files_under(dir / "out");
    return v;
}

TEST(MksfxTestAgreesWithTheStub, OnDamagedFiles) {
    std::string mksfx = fixture::build_path("mksfx");
    if (!fs::exists(mksfx) || !fs::exists(fixture::build_path("sfxstub"))) GTEST_SKIP() << "mksfx or sfxstub not built";
    fixture::TempDir in;
    const char* const texts[] = {"A.TXT", "B.TXT", "C.BIN", "D.TXT"};
    fixture::write_file(in / texts[0], fixture::bytes("a short text\n"));
    Bytes words;
    for (int i = 0; words.size() < 40000; ++i) {
        std::string w = "member " + std::to_string(i % 97) + " window cycle block ";
        words.insert(words.end(), w.begin(), w.end());
    }
    fixture::write_file(in / texts[1], words);
    fixture::write_file(in / texts[2], fixture::noise(3000, 5));
    // Compressed but by -m 0, and last, so that cuts inside the last member
    // fall into a compressed stream as well as into stored bytes.
    fixture::write_file(in / texts[3], Bytes(words.begin(), words.begin() + 6000));

    size_t checked = 0, meant = 0;
    for (const char* method : {"0", "4", "6"}) {
        SCOPED_TRACE(std::string("-m ") + method);
        fixture::RunResult made = fixture::run_program(
            {mksfx, "-q", "-m", method, "-o", in / "S.SFX", in / texts[0], in / texts[1], in / texts[2], in / texts[3]});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        Bytes sound = fixture::read_file(in / "S.SFX");
        size_t stub = fixture::read_file(fixture::build_path("sfxstub")).size();
        ASSERT_GT(sound.size(), stub);
        size_t archive = sound.size() - stub;
        std::vector<std::pair<std::string, Bytes>> damaged;
        // Bits flipped across the archive, denser in the first headers.
        for (size_t k = 0; k < 48; ++k) {
            size_t at = stub + (k < 24 ? k * 3 : (k * 2654435761u) % archive);
            if (at >= sound.size()) continue;
            Bytes b = sound;
            b[at] ^= static_cast<uint8_t>(1u << (k % 8));
            damaged.emplace_back("bit " + std::to_string(at - stub), b);
        }
        // The file cut at places in the archive, then inside the last
        // member: in its header, at its first, middle and last data byte.
        std::vector<size_t> cuts;
        for (size_t k = 1; k <= 12; ++k) cuts.push_back(archive * k / 13);
        std::vector<mksfx::MemberInfo> members;
        std::string error;
        ASSERT_TRUE(mksfx::read_members(sound, stub, &members, &error)) << error;
        ASSERT_EQ(members.size(), 4u);
        const size_t data = static_cast<size_t>(members.back().data_offset) - stub;
        const size_t packed = members.back().header.packed_size;
        for (size_t cut : {data - 3, data + 1, data + packed / 2, data + packed - 1}) cuts.push_back(cut);
        for (size_t cut : cuts) {
            Bytes b(sound.begin(), sound.begin() + static_cast<long>(stub + cut));
            damaged.emplace_back("cut at " + std::to_string(cut), b);
        }
        for (auto& [what, file] : damaged) {
            SCOPED_TRACE(what);
            Verdicts v = judge(file);
            ++checked;
            for (auto& [name, bytes] : v.stub_files) EXPECT_EQ(v.extracted[name], bytes) << name;
            for (auto& [name, bytes] : v.extracted) {
                if (!v.stub_files.count(name)) {
                    EXPECT_EQ(fixture::read_file(in / name), bytes) << name;
                }
            }
            if (v.cut_after_member && v.test_code == 1 && v.stub_code == 0 && v.test_ok == v.stub_files.size()) {
                ++meant;
                continue;
            }
            EXPECT_EQ(v.test_code, v.stub_code);
            EXPECT_EQ(v.test_ok, v.stub_files.size());
            EXPECT_EQ(v.extract_code, v.stub_code);
        }
    }
    EXPECT_GT(checked, 150u);
    RecordProperty("meant_differences", static_cast<int>(meant));
}

}  // namespace
