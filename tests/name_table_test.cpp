// The table of member names (name_table.h) through the real binaries on
// real files: build/sfxstub run on each of its runs, and build/mksfx's
// `test` and `extract` on files made for each stub, each held to its column
// of the table: console bytes, exit code and every file afterwards; and the
// builder given each name, which must refuse what they refuse. The MS-DOS
// stub runs the same table through the case table (dos_cases.cpp), the
// Windows stub under wine (wine_stub_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_sandbox.h"
#include "name_table.h"
#include "archive/name_field.h"
#include "archive/names.h"

namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::RunResult;
using names::Files;
using names::Host;
using names::Row;
using names::Verdict;

std::string stub_file(Host host) {
    return fixture::build_path(host == names::DOS ? "sfxstub.exe" : host == names::WINDOWS ? "sfxstub_win.exe" : "sfxstub");
}

// Where mksfx's extract writes a row's file on a host.
std::string extracted_path(Host host, const Row& row) {
    const Verdict& v = row.on[host];
    if (!v.decoded) return v.path;
    std::string path = row.name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// The stub with its name field set, then the archive.
Bytes sfx_of(Host host, const Bytes& archive, const std::string& field) {
    Bytes file = fixture::read_file(stub_file(host));
    EXPECT_TRUE(mksfx::set_name_field(file, field));
    file.insert(file.end(), archive.begin(), archive.end());
    return file;
}

// A directory holding before(), and the file at W/<name>.
struct Place {
    fixture::TempDir dir;
    std::string w = dir / "W";
    Place(Host host, const Bytes& archive, const std::string& name) {
        for (auto& [path, data] : names::before()) {
            fs::create_directories(fs::path(dir / path).parent_path());
            fixture::write_file(dir / path, data);
        }
        fixture::write_file(w + "/" + name, sfx_of(host, archive, name == "X.EXE" ? name : "TEST.EXE"), 0755);
    }
    // Every regular file below the directory, but the self-extracting one.
    Files files(const std::string& skip) const {
        Files got;
        for (auto& e : fs::recursive_directory_iterator(dir.path())) {
            if (e.is_symlink() || !e.is_regular_file()) continue;
            std::string rel = fs::relative(e.path(), dir.path()).generic_string();
            if (rel != skip) got[rel] = fixture::read_file(e.path().string());
        }
        return got;
    }
    RunResult mksfx(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {fixture::build_path("mksfx")};
        argv.insert(argv.end(), args.begin(), args.end());
        fixture::RunOptions o;
        o.cwd = w;
        o.no_stdin = true;
        return fixture::run_program(argv, o);
    }
};

std::string describe(const Files& files) {
    std::string s;
    for (auto& [name, data] : files) s += mksfx::printable_name(name) + " (" + std::to_string(data.size()) + ") ";
    return s;
}

std::string titles(const std::vector<const Row*>& rows) {
    std::string s;
    for (const Row* row : rows) s += "[" + mksfx::printable_name(row->name) + "] ";
    return s;
}

bool have(Host host) { return fs::exists(stub_file(host)) && fs::exists(fixture::build_path("mksfx")); }

class NameTable : public ::testing::TestWithParam<Host> {
protected:
    void SetUp() override {
        if (!have(GetParam())) GTEST_SKIP() << stub_file(GetParam()) << " or mksfx is not built";
    }
};

std::string host_title(const ::testing::TestParamInfo<Host>& info) {
    return info.param == names::DOS ? "Dos" : info.param == names::WINDOWS ? "Windows" : "Linux";
}

// What the table claims holds together: mksfx never lets through a name
// that a stub refuses, and each verdict says what it needs.
TEST_P(NameTable, VerdictsHoldTogether) {
    for (const Row& row : names::rows()) {
        const Verdict& v = row.on[GetParam()];
        SCOPED_TRACE(mksfx::printable_name(row.name));
        if (v.stub == Verdict::REFUSED) {
            EXPECT_FALSE(v.why.empty()) << "mksfx lets through what the stub refuses";
        }
        if (!v.why.empty()) {
            EXPECT_FALSE(v.outcome.empty());
        }
        EXPECT_EQ(v.stub == Verdict::FILE, !v.path.empty());
    }
}

// mksfx test: a refused name fails the test with its reason, and the
// members after it are not tested (the stub stops there); the names it
// lets through pass, each with its line, and a warning for a file that
// goes into a directory.
TEST_P(NameTable, MksfxTestPredicts) {
    const Host host = GetParam();
    for (const Row* row : names::refused_rows(host)) {
        const std::string name = mksfx::printable_name(row->name);
        SCOPED_TRACE(name);
        Place place(host, fixture::archive({names::member_of(*row), fixture::stored("OK.TXT", fixture::bytes("x"))}),
                    "test.sfx");
        RunResult r = place.mksfx({"test", "test.sfx"});
        const Verdict& v = row->on[host];
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "mksfx: test.sfx: " + name + ": " + v.why + ": " + v.outcome + "\n");
    }
    for (const std::vector<const Row*>& group : names::accepted_groups(host)) {
        SCOPED_TRACE(titles(group));
        std::vector<fixture::Member> members;
        std::string out, err;
        char line[400];
        for (const Row* row : group) {
            members.push_back(names::member_of(*row));
            const Verdict& v = row->on[host];
            const std::string name = mksfx::printable_name(row->name);
            std::snprintf(line, sizeof line, "%-12s %s\n", name.c_str(),
                          v.stub == Verdict::FILE ? "OK" : "directory entry: nothing is created");
            out += line;
            size_t slash = v.path.rfind('/');
            if (v.stub != Verdict::FILE || slash == std::string::npos) continue;
            std::string dir = v.path.substr(0, slash);
            for (char& c : dir)
                if (c == '/') c = host == names::LINUX ? '/' : '\\';
            err += "mksfx: warning: test.sfx: " + name + ": goes into the directory " + mksfx::printable_name(dir) +
                   ", which must exist where the file is run: the extractor creates no directories\n";
        }
        out += "test.sfx: " + std::to_string(group.size()) + (group.size() == 1 ? " member OK\n" : " members OK\n");
        Place place(host, fixture::archive(members), "test.sfx");
        RunResult r = place.mksfx({"test", "test.sfx"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
    }
}

// mksfx extract: every name it refuses in one file, each reported with its
// reason and nothing made of it, a sound member after them extracted; the
// names it lets through extracted where the stub puts them.
TEST_P(NameTable, MksfxExtractObeys) {
    const Host host = GetParam();
    {
        std::vector<const Row*> refused = names::refused_rows(host);
        std::vector<fixture::Member> members;
        std::string err;
        for (const Row* row : refused) {
            members.push_back(names::member_of(*row));
            err += "mksfx: test.sfx: " + mksfx::printable_name(row->name) + ": name refused: " + row->on[host].why + "\n";
        }
        members.push_back(fixture::stored("OK.TXT", fixture::bytes("fine")));
        Place place(host, fixture::archive(members), "test.sfx");
        RunResult r = place.mksfx({"extract", "test.sfx"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "extracted OK.TXT\ntest.sfx: 1 extracted, " + std::to_string(refused.size()) + " failed\n");
        EXPECT_EQ(r.err, err);
        Files want = names::before();
        want["W/OK.TXT"] = fixture::bytes("fine");
        Files got = place.files("W/test.sfx");
        EXPECT_TRUE(got == want) << describe(got);
    }
    for (const std::vector<const Row*>& group : names::accepted_groups(host)) {
        SCOPED_TRACE(titles(group));
        std::vector<fixture::Member> members;
        std::string out;
        size_t extracted = 0, skipped = 0;
        Files want = names::before();
        for (const Row* row : group) {
            members.push_back(names::member_of(*row));
            const Verdict& v = row->on[host];
            const std::string name = mksfx::printable_name(row->name);
            if (v.stub == Verdict::FILE) {
                out += "extracted " + name + "\n";
                want["W/" + extracted_path(host, *row)] = names::content_of(*row);
                ++extracted;
            } else {
                out += "skipped " + name + " (a directory entry: nothing is created for it)\n";
                ++skipped;
            }
        }
        out += "test.sfx: " + std::to_string(extracted) + " extracted" +
               (skipped ? ", " + std::to_string(skipped) + " skipped" : "") + "\n";
        Place place(host, fixture::archive(members), "test.sfx");
        RunResult r = place.mksfx({"extract", "test.sfx"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
        Files got = place.files("W/test.sfx");
        EXPECT_TRUE(got == want) << describe(got) << "\nwanted: " << describe(want);
    }
}

// The builder, given each name for a member (--as): it refuses what the
// extractor would, in `test`'s words, and on top of that any separator (it
// makes members flat); every other name it takes.
TEST_P(NameTable, BuilderRefusesWhatTheExtractorWould) {
    const Host host = GetParam();
    fixture::TempDir dir;
    fixture::write_file(dir / "input", fixture::bytes("text\r\n"));
    for (const Row& row : names::rows()) {
        if (row.name.find('\0') != std::string::npos || (!row.name.empty() && row.name.back() == '/')) continue;
        SCOPED_TRACE(mksfx::printable_name(row.name));
        const Verdict& v = row.on[host];
        std::string problem;
        if (!v.why.empty()) problem = "the member name is refused: " + v.why + ": " + v.outcome;
        else if (row.name.find('/') != std::string::npos) problem = "the member name holds a \"/\"";
        else if (row.name.find('\\') != std::string::npos)
            problem = "the member name holds a \"\\\", which MS-DOS takes for a directory separator";
        std::vector<std::string> argv = {fixture::build_path("mksfx"), "-q", "-o", dir / "OUT.EXE", "--as", row.name,
                                         dir / "input"};
        if (host == names::DOS) argv.insert(argv.begin() + 1, "--dos");
        if (host == names::WINDOWS) argv.insert(argv.begin() + 1, "--windows");
        RunResult r = fixture::run_program(argv);
        EXPECT_EQ(r.exit_code, problem.empty() ? 0 : 1);
        EXPECT_EQ(r.err, problem.empty() ? "" : "mksfx: " + dir / "input" + ": " + problem + "\n");
        EXPECT_EQ(fs::exists(dir / "OUT.EXE"), problem.empty());
        fs::remove(dir / "OUT.EXE");
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, NameTable, ::testing::Values(names::LINUX, names::DOS, names::WINDOWS),
                         host_title);

// The Linux stub itself, run on each of its runs of the table: console,
// exit code, every file afterwards, and nothing at an absolute name.
TEST(NameTableStub, LinuxStubDoesWhatTheTableSays) {
    if (!fs::exists(stub_file(names::LINUX))) GTEST_SKIP() << stub_file(names::LINUX) << " is not built";
    for (const names::StubRun& run : names::stub_runs(names::LINUX)) {
        SCOPED_TRACE(run.title + " " + titles(run.rows));
        Place place(names::LINUX, run.archive, "X.EXE");
        fixture::RunOptions o;
        o.cwd = place.w;
        o.input = "yyy";
        RunResult r = fixture::run_program({place.w + "/X.EXE"}, o);
        EXPECT_EQ(r.out, e2e::kBanner + run.console);
        EXPECT_EQ(r.exit_code, run.exit_code);
        Files got = place.files("W/X.EXE");
        EXPECT_TRUE(got == run.after) << describe(got) << "\nwanted: " << describe(run.after);
        for (const Row* row : run.rows) {
            if (!row->name.empty() && row->name[0] == '/') {
                EXPECT_FALSE(e2e::exists(row->name));
            }
        }
    }
}

}  // namespace
