// mksfx's host takes its verdict on each name from the rules it is given
// (member_view gives it the stub's); on its own it only makes sure that no
// name leaves the directory it extracts into. These tests give the host
// rules that let every name through, or none, and check what it does then:
// nothing written outside, nothing created without rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"
#include "archive/name_field.h"
#include "archive/reader.h"
#include "extractor/core_run.h"
#include "process.h"
#include "toolhost.h"

namespace {

using fixture::Bytes;
using fixture::TempDir;

bool allow_all(const char*, bool) { return false; }

// Every entry under dir, by relative name.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& p : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(std::filesystem::relative(p.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// box/out/sub/deeper to extract into (from box/out/sub), with the file
// test.sfx in box holding one member of the given name.
struct Box {
    TempDir dir;
    std::string into = dir / "out/sub/deeper";
    Box(const std::string& name, bool dos) {
        std::filesystem::create_directories(into);
        Bytes file = fixture::read_file(fixture::build_path(dos ? "sfxstub.exe" : "sfxstub"));
        EXPECT_TRUE(mksfx::set_name_field(file, "TEST.EXE"));
        Bytes archive = fixture::archive({fixture::stored(name, fixture::bytes("evil"))});
        file.insert(file.end(), archive.begin(), archive.end());
        fixture::write_file(dir / "test.sfx", file);
    }
    // Runs the host over the member, extracting into out/sub with the rules
    // given (member_view's own, the stub's, when keep_rules).
    toolhost::Result extract(bool (*rules)(const char*, bool), bool keep_rules = false) {
        mksfx::SfxFile sfx;
        std::string error;
        EXPECT_TRUE(mksfx::open_sfx(dir / "test.sfx", &sfx, &error)) << error;
        EXPECT_EQ(sfx.members.size(), 1u);
        toolhost::Member view = mksfx::member_view(sfx, sfx.members.at(0));
        view.output = toolhost::Output::extract;
        if (!keep_rules) view.refuses_name = rules;
        int fd = ::open((dir / "out/sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        view.dir_fd = fd;
        toolhost::Result r = toolhost::run(view);
        ::close(fd);
        return r;
    }
};

// Names that climb out of the directory reach it only through a ".."
// component, which the host's walk refuses by itself, in the middle of the
// name or at its end, with "/" and (in an MS-DOS file) "\" alike; a leading
// "/" stays inside. Nothing is written anywhere.
TEST(MksfxHostNames, NoNameLeavesTheDirectoryWhateverTheRules) {
    struct Case {
        std::string name;
        bool dos;
    };
    const std::vector<Case> cases = {
        {"../x", false},        {"deeper/../../x", false}, {"deeper/../..", false}, {"..", false},
        {"/deeper/../x", false}, {"..\\X", true},           {"deeper\\..\\..\\X", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dos && !std::filesystem::exists(fixture::build_path("sfxstub.exe"))) continue;
        Box box(c.name, c.dos);
        std::vector<std::string> before = entries(box.dir.path());
        toolhost::Result r = box.extract(allow_all);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(r.name_refused);
        EXPECT_FALSE(r.created);
        EXPECT_EQ(entries(box.dir.path()), before);
    }
}

// Without rules the host creates nothing, and says that the name was
// refused; with the stub's rules (member_view's) a sound name is extracted.
TEST(MksfxHostNames, CreatesOnlyWhatTheRulesAllow) {
    for (bool stub_rules : {false, true}) {
        SCOPED_TRACE(stub_rules ? "the stub's rules" : "no rules");
        Box box("deeper/F.TXT", false);
        std::vector<std::string> before = entries(box.dir.path());
        toolhost::Result r = box.extract(nullptr, stub_rules);
        EXPECT_EQ(r.exit_code, stub_rules ? 0 : 1) << r.console;
        EXPECT_EQ(r.name_refused, !stub_rules);
        EXPECT_EQ(r.committed, stub_rules);
        if (stub_rules) {
            EXPECT_EQ(fixture::read_file(box.into + "/F.TXT"), fixture::bytes("evil"));
        } else {
            EXPECT_EQ(entries(box.dir.path()), before);
        }
    }
}

}  // namespace
