// End-to-end tests of `mksfx extract` and of `mksfx test` on mksfx's own
// host: the real build/mksfx on self-extracting files in a temporary
// directory, checked by exit code, console bytes, and the files and times
// left afterwards. Hostile names, damaged members and refused overwrites
// must leave every file as it was and no temporary file behind; large
// members must pass `mksfx test` under a memory limit smaller than they are.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"
#include "archive/dos_time.h"
#include "archive/member_writer.h"
#include "archive/name_field.h"
#include "archive/names.h"
#include "compress/bit_writer.h"
#include "extractor/core_run.h"
#include "extractor/member_test.h"
#include "large_sfx.h"
#include "process.h"
#include "pty_run.h"
#include "streams.h"

namespace {

using fixture::Bytes;
using fixture::Member;
using fixture::PtyRun;
using fixture::RunResult;
using fixture::TempDir;

std::string mksfx_path() { return fixture::build_path("mksfx"); }

fixture::RunOptions cwd(const std::string& dir) {
    fixture::RunOptions o;
    o.cwd = dir;
    return o;
}

RunResult mksfx(std::vector<std::string> args, const std::string& cwd, fixture::RunOptions o = {}) {
    args.insert(args.begin(), mksfx_path());
    o.cwd = cwd;
    return fixture::run_program(args, o);
}

const Bytes& linux_stub() {
    static const Bytes bytes = fixture::read_file(fixture::build_path("sfxstub"));
    return bytes;
}

bool have_dos_stub() { return std::filesystem::exists(fixture::build_path("sfxstub.exe")); }

const Bytes& dos_stub() {
    static const Bytes bytes = fixture::read_file(fixture::build_path("sfxstub.exe"));
    return bytes;
}

void write_sfx(const std::string& path, const Bytes& stub, const Bytes& archive) {
    Bytes file = stub;
    ASSERT_TRUE(mksfx::set_name_field(file, "TEST.EXE"));
    file.insert(file.end(), archive.begin(), archive.end());
    fixture::write_file(path, file, 0755);
}

// Every entry under dir (recursively, relative names) with its bytes and
// modification time: what a run must leave as it was, or change only as
// expected.
struct Entry {
    std::string bytes;  // "<dir>" for a directory, "-> target" for a link, "<special>" for a FIFO or the like
    time_t mtime = 0;
    bool operator==(const Entry& o) const { return bytes == o.bytes && mtime == o.mtime; }
};
using Tree = std::map<std::string, Entry>;

std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << '"' << e.bytes << "\" @" << e.mtime; }

Tree tree(const std::string& dir) {
    Tree t;
    for (auto& p : std::filesystem::recursive_directory_iterator(dir)) {
        struct stat st;
        ::lstat(p.path().c_str(), &st);
        Entry e;
        e.mtime = st.st_mtime;
        if (S_ISDIR(st.st_mode)) e.bytes = "<dir>";
        else if (S_ISLNK(st.st_mode)) e.bytes = "-> " + std::filesystem::read_symlink(p.path()).string();
        else if (!S_ISREG(st.st_mode)) e.bytes = "<special>";
        else {
            Bytes b = fixture::read_file(p.path());
            e.bytes.assign(b.begin(), b.end());
        }
        t[std::filesystem::relative(p.path(), dir).string()] = e;
    }
    return t;
}

// 2001-02-03 04:05:06 local time: an older file's time, which a failed or
// refused member must leave alone.
time_t old_time() {
    struct tm tm = {};
    tm.tm_year = 101, tm.tm_mon = 1, tm.tm_mday = 3, tm.tm_hour = 4, tm.tm_min = 5, tm.tm_sec = 6;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void write_old(const std::string& path, const std::string& content) {
    fixture::write_file(path, fixture::bytes(content));
    struct timeval tv[2] = {{old_time(), 0}, {old_time(), 0}};
    ASSERT_EQ(::utimes(path.c_str(), tv), 0);
}

// The members' time (fixture::kDate, kTime) as local time.
time_t member_time() {
    struct tm t = {};
    t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 22, t.tm_hour = 11, t.tm_min = 30, t.tm_sec = 44;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A sandbox: test.sfx beside an out/ directory to extract into.
struct Sandbox {
    TempDir dir;
    std::string sfx = dir / "test.sfx";
    std::string out = dir / "out";
    Sandbox(const Bytes& archive, const Bytes& stub = linux_stub()) {
        write_sfx(sfx, stub, archive);
        ::mkdir(out.c_str(), 0755);
    }
    RunResult extract(std::vector<std::string> args, fixture::RunOptions o = {}) const {
        args.insert(args.begin(), {"extract", "-d", "out"});
        args.push_back("test.sfx");
        return mksfx(args, dir.path(), o);
    }
    RunResult extract_members(std::vector<std::string> flags, std::vector<std::string> members) const {
        flags.insert(flags.begin(), {"extract", "-d", "out"});
        flags.push_back("test.sfx");
        flags.insert(flags.end(), members.begin(), members.end());
        return mksfx(flags, dir.path());
    }
};

Member file_member(const std::string& name, const std::string& content) {
    return fixture::stored(name, fixture::bytes(content));
}

// A method 5 member whose block header's length-of-lengths count, 20, is
// over its limit of 19.
Member broken(const std::string& name) {
    mksfx::BitWriter w;
    w.put(1, 16);
    w.put(20, 5);
    return fixture::packed(5, name, w.finish(), fixture::bytes("abc"));
}

// A stored member of 10 bytes that claims 5000.
Member short_stored(const std::string& name) {
    Member m = file_member(name, "0123456789");
    m.header.original_size = 5000;
    return m;
}

// A method 5 member whose one block is "ab" and a match of 100 bytes, its
// header's original size 50 and CRC those of the first 50 bytes: the last
// match runs past the size, which makes the stream corrupt whatever the
// CRC of the bytes up to the size.
Member past_its_size(const std::string& name) {
    fixture::Stream s(5);
    s.flat_block(3);
    s.literals(fixture::bytes("ab"));
    s.match(100, 2);
    Bytes first(s.expected().begin(), s.expected().begin() + 50);
    return fixture::packed(5, name, s.bytes(), first);
}

// --- Names ----------------------------------------------------------------

// Each hostile name is refused with its reason, nothing made of it, and a
// sound member after it still extracted: the table of member names
// (name_table_test.cpp), which runs `mksfx extract` on every name beside
// the stubs and `mksfx test`.

// A symbolic link on the way out of the directory is not followed, and one
// in the member's place is not written through; a directory or a FIFO in
// its place is left alone (and the FIFO never opened, which would hang).
TEST(MksfxExtract, ReplacesOnlyFiles) {
    Sandbox box(fixture::archive({file_member("link/x.txt", "evil"), file_member("target", "evil"),
                                  file_member("dir", "d"), file_member("fifo", "f")}));
    TempDir elsewhere;
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (box.out + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere / "t").c_str(), (box.out + "/target").c_str()), 0);
    ASSERT_EQ(::mkdir((box.out + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((box.out + "/fifo").c_str(), 0644), 0);
    Tree before = tree(box.out);
    RunResult r = box.extract({"-y"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "mksfx: test.sfx: link/x.txt: cannot create: directory 'link': a symbolic link\n"
              "mksfx: test.sfx: target: a symbolic link is in its place; not replaced\n"
              "mksfx: test.sfx: dir: a directory is in its place; not replaced\n"
              "mksfx: test.sfx: fifo: something other than a file is in its place; not replaced\n");
    EXPECT_TRUE(tree(elsewhere.path()).empty());
    EXPECT_EQ(tree(box.out), before);
}

// MS-DOS names take "\" for a directory separator, as the MS-DOS stub does;
// a Linux file keeps it as a byte of the name, as the Linux stub does.
TEST(MksfxExtract, BackslashSeparatesOnlyInMsDosFiles) {
    if (!have_dos_stub()) GTEST_SKIP() << "no MS-DOS stub in this build";
    Sandbox dos(fixture::archive({file_member("SUB\\A.TXT", "dos")}), dos_stub());
    ::mkdir((dos.out + "/SUB").c_str(), 0755);
    EXPECT_EQ(dos.extract({"-q"}).exit_code, 0);
    EXPECT_EQ(fixture::read_file(dos.out + "/SUB/A.TXT"), fixture::bytes("dos"));

    Sandbox lin(fixture::archive({file_member("SUB\\A.TXT", "linux")}));
    EXPECT_EQ(lin.extract({"-q"}).exit_code, 0);
    EXPECT_EQ(fixture::read_file(lin.out + "/SUB\\A.TXT"), fixture::bytes("linux"));
}

// --- Failing members ---------------------------------------------------------

// A member that fails is not written, and the older file of its name keeps
// its bytes and time; no temporary file stays; later members go on.
TEST(MksfxExtract, FailedMemberLosesNothing) {
    struct Case {
        const char* what;
        Bytes archive;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"CRC error", fixture::archive({fixture::with_crc(file_member("F.TXT", "new bytes"), 0x1234), file_member("G.TXT", "g")}),
         "mksfx: test.sfx: F.TXT: CRC error; not extracted\n"},
        {"broken stream",
         fixture::archive({broken("F.TXT"), file_member("G.TXT", "g")}),
         "mksfx: test.sfx: F.TXT: damaged or cut short; not extracted\n"},
        {"last match past the size", fixture::archive({past_its_size("F.TXT"), file_member("G.TXT", "g")}),
         "mksfx: test.sfx: F.TXT: CRC error; not extracted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box(c.archive);
        write_old(box.out + "/F.TXT", "old bytes");
        RunResult r = box.extract({"-y"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.err);
        Tree t = tree(box.out);
        EXPECT_EQ(t, (Tree{{"F.TXT", {"old bytes", old_time()}}, {"G.TXT", {"g", member_time()}}}));
    }
}

// A file cut inside a member's data: the members before it are extracted,
// as the stub extracts them, and the cut member is named with how much of
// its data is there, exit 1; it is not written (no temporary file stays)
// and the older file of its name keeps its bytes and time. A stored member
// whose original size runs past the file is one too: the extractor reads
// it by that size, over the members after it (G.TXT is no member of its
// own). The stub, told yes to its overwrite question, leaves the same.
TEST(MksfxExtract, CutFileLosesNothing) {
    const Member e = file_member("E.TXT", "e");
    const Bytes text = fixture::bytes(std::string(4000, 'n') + "end\n");
    const Member packed = fixture::packed(6, "F.TXT", mksfx::make_member("F.TXT", text, fixture::kTime, fixture::kDate, 6, {}).data, text);
    // The archive of `members`, cut `cut` bytes before its end.
    auto cut_archive = [](const std::vector<Member>& members, size_t cut) {
        Bytes b = fixture::archive(members);
        b.resize(b.size() - cut);
        return b;
    };
    const Entry older{"old bytes", old_time()}, e_made{"e", member_time()};
    const size_t stub = linux_stub().size(), e_size = fixture::archive({e}, false).size();
    // What is said of F.TXT (or another): its data in the file and the
    // data it needs.
    auto cut_words = [&](size_t header_at, size_t there, size_t needs, const std::string& name = "F.TXT",
                         const std::string& tail = "; not extracted") {
        return "mksfx: test.sfx: " + name + ": member data cut short: " + std::to_string(there) + " of its " +
               std::to_string(needs) + " bytes are in the file (its header at offset " + std::to_string(stub + header_at) +
               ")" + tail + "\n";
    };
    struct Case {
        const char* what;
        Bytes archive;
        std::string err;
        Tree after;
    };
    const std::vector<Case> cases = {
        {"its only member", cut_archive({file_member("F.TXT", std::string(5000, 'n'))}, 1000),
         cut_words(0, 4001, 5000), {{"F.TXT", older}}},
        {"the last of two", cut_archive({e, file_member("F.TXT", std::string(5000, 'n'))}, 2),
         cut_words(e_size, 4999, 5000), {{"E.TXT", e_made}, {"F.TXT", older}}},
        {"the last of two, compressed", cut_archive({e, packed}, 10), cut_words(e_size, packed.data.size() - 9, packed.data.size()),
         {{"E.TXT", e_made}, {"F.TXT", older}}},
        {"its header whole, no data", cut_archive({e, file_member("F.TXT", "abc")}, 4), cut_words(e_size, 0, 3),
         {{"E.TXT", e_made}, {"F.TXT", older}}},
        {"a stored member of two sizes", fixture::archive({short_stored("F.TXT"), file_member("G.TXT", "g")}),
         cut_words(0, 10 + fixture::archive({file_member("G.TXT", "g")}).size(), 5000), {{"F.TXT", older}}},
        // A notice is shown as far as it goes; nothing is written for it.
        {"a notice", cut_archive({e, file_member("!", "Read me first.\r\n")}, 5), cut_words(e_size, 12, 16, "!", ""),
         {{"E.TXT", e_made}, {"F.TXT", older}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box(c.archive);
        write_old(box.out + "/F.TXT", "old bytes");
        RunResult r = box.extract({"-y"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(tree(box.out), c.after);
        Sandbox stub_box(c.archive);
        write_old(stub_box.out + "/F.TXT", "old bytes");
        fixture::RunOptions o = cwd(stub_box.out);
        o.input = "y";
        r = fixture::run_program({stub_box.sfx}, o);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_EQ(tree(stub_box.out), c.after);
    }
}

// A file size limit (as a full disk would) fails the member's write: the
// partial file is removed and the older file kept.
TEST(MksfxExtract, WriteFailureLosesNothing) {
    Sandbox box(fixture::archive({fixture::stored("BIG.DAT", fixture::noise(200000))}));
    write_old(box.out + "/BIG.DAT", "old bytes");
    fixture::RunOptions o;
    o.file_size_limit = 100000;
    RunResult r = box.extract({"-y"}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "mksfx: test.sfx: BIG.DAT: cannot write: File too large; not extracted\n");
    EXPECT_EQ(tree(box.out), (Tree{{"BIG.DAT", {"old bytes", old_time()}}}));
}

// Members after which the stub reads its next header elsewhere than
// their sizes say. A stored member of two sizes: the stub copies its
// original size and reads on after it, but after the answer N skips its
// packed size; here A.TXT holds 3 bytes and its packed size reaches over
// B.TXT to C.TXT. A compressed member whose stream ends a fill (16 KB) or
// more before its packed size: the stub reads its next header after the
// last fill it took, here a zero byte inside the packed data, which ends
// the archive, while a skip passes to B.TXT. Run where nothing is, and
// told to keep an older A.TXT, `mksfx extract` leaves the same files as
// the stub; `mksfx test` walks the file as the stub does where nothing is.
TEST(MksfxExtract, TheNextHeaderIsReadWhereTheStubReadsIt) {
    const Member b = file_member("B.TXT", "b"), c = file_member("C.TXT", "c");
    Member stored = file_member("A.TXT", "abc");
    stored.header.packed_size = static_cast<uint32_t>(3 + fixture::archive({b}, false).size());
    const Bytes text = fixture::bytes(std::string(3000, 'a') + "end\n");
    mksfx::Member made = mksfx::make_member("A.TXT", text, fixture::kTime, fixture::kDate, 6, {});
    Bytes stream = made.data;
    stream.resize(stream.size() + 20000, 0);  // a zero byte where the stub reads on
    const Member early = fixture::packed(6, "A.TXT", stream, text);
    const Entry older{"old bytes", old_time()};
    auto skip = [](const Member& m) { return std::to_string(m.header.packed_size); };
    const std::string at = std::to_string(linux_stub().size() + early.header.encode().size() + 16384);
    Bytes cut_after_zero = fixture::archive({early, b});
    cut_after_zero.resize(early.header.encode().size() + 16384 + 100);
    struct Case {
        const char* what;
        Bytes archive;
        Tree fresh, kept;  // what a run leaves in an empty out/, and with an older A.TXT told N
        std::string test_out, test_err;
        // What extract says after it skipped the older A.TXT, where the
        // file ends inside the data the skip passes over (exit 1; the
        // stub cannot tell that from the archive's end); "" for nothing.
        std::string kept_fault = "";
    };
    const std::vector<Case> cases = {
        {"a stored member of two sizes", fixture::archive({stored, b, c}),
         {{"A.TXT", {"abc", member_time()}}, {"B.TXT", {"b", member_time()}}, {"C.TXT", {"c", member_time()}}},
         {{"A.TXT", older}, {"C.TXT", {"c", member_time()}}},
         "A.TXT        OK\nB.TXT        OK\nC.TXT        OK\ntest.sfx: 3 members OK\n",
         "mksfx: warning: test.sfx: A.TXT: a stored member of two sizes, packed " + skip(stored) +
             " and original 3: the extractor copies 3 bytes and reads its next header after them, but passes over " +
             skip(stored) + " after the answer N to its overwrite question and reads one there\n"},
        {"a stream that ends before its packed size", fixture::archive({early, b}),
         {{"A.TXT", {std::string(text.begin(), text.end()), member_time()}}},
         {{"A.TXT", older}, {"B.TXT", {"b", member_time()}}},
         "A.TXT        OK\ntest.sfx: 1 member OK\n",
         "mksfx: warning: test.sfx: A.TXT: its data ends before its packed size does: the extractor reads its next "
         "header at offset " + at + ", not at " +
             std::to_string(linux_stub().size() + early.header.encode().size() + stream.size()) + "\n"},
        // The file cut inside the packed data, after the zero byte there:
        // the stub needs nothing of what is missing.
        {"a stream that ends before its packed size, cut after where the stub reads on", cut_after_zero,
         {{"A.TXT", {std::string(text.begin(), text.end()), member_time()}}},
         {{"A.TXT", older}},
         "A.TXT        OK\ntest.sfx: 1 member OK\n",
         "mksfx: warning: test.sfx: A.TXT: its data ends before its packed size does: the extractor reads its next "
         "header at offset " + at + ", not at " +
             std::to_string(linux_stub().size() + early.header.encode().size() + stream.size()) + "\n",
         "mksfx: test.sfx: A.TXT: member data cut short: " + std::to_string(16384 + 100) + " of its " +
             skip(early) + " bytes are in the file (its header at offset " + std::to_string(linux_stub().size()) +
             ")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool older : {false, true})
            for (bool stub : {true, false}) {
                SCOPED_TRACE(std::string(older ? "an older A.TXT kept" : "nothing there") + (stub ? ", the stub" : ", extract"));
                Sandbox box(c.archive);
                if (older) write_old(box.out + "/A.TXT", "old bytes");
                RunResult r;
                if (stub) {
                    fixture::RunOptions o = cwd(box.out);
                    o.input = "n";
                    r = fixture::run_program({box.sfx}, o);
                } else {
                    r = box.extract({"-q", "-n"});
                }
                const bool fault = !stub && older && !c.kept_fault.empty();
                EXPECT_EQ(r.exit_code, fault ? 1 : 0) << r.out << r.err;
                if (!stub) {
                    EXPECT_EQ(r.err, older ? c.kept_fault : "");
                }
                EXPECT_EQ(tree(box.out), older ? c.kept : c.fresh);
            }
        Sandbox box(c.archive);
        RunResult t = mksfx({"test", "test.sfx"}, box.dir.path());
        EXPECT_EQ(t.exit_code, 0) << t.err;
        EXPECT_EQ(t.out, c.test_out);
        EXPECT_EQ(t.err, c.test_err);
    }
}

// Bytes from 0x80 to 0x9F in a name are C1 controls to a terminal in an
// 8-bit mode (0x9B opens a sequence as ESC [ does, 0x9D an OSC): list and
// extract print them escaped, as they print control bytes (test's report
// is in the name table of mksfx_read_test), while the file is made under
// the name's own bytes, as the stub makes it.
TEST(MksfxExtract, C1BytesInNamesAreEscapedInReports) {
    const std::string name = "a\x9b" "2J\x9d" "0;x\x9c.txt";
    const std::string shown = "a\\x9B2J\\x9D0;x\\x9C.txt";
    Sandbox box(fixture::archive({file_member(name, "c1")}));
    RunResult list = mksfx({"list", "test.sfx"}, box.dir.path());
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_NE(list.out.find("\n" + shown + "  -kv0-  "), std::string::npos) << list.out;
    RunResult extract = box.extract({});
    EXPECT_EQ(extract.exit_code, 0) << extract.err;
    EXPECT_EQ(extract.out, "extracted " + shown + "\ntest.sfx: 1 extracted\n");
    for (const RunResult* r : {&list, &extract})
        for (char c : r->out + r->err) EXPECT_FALSE(static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F);
    EXPECT_EQ(tree(box.out), (Tree{{name, {"c1", member_time()}}}));
    Sandbox by_stub(fixture::archive({file_member(name, "c1")}));
    RunResult stub = fixture::run_program({by_stub.sfx}, cwd(by_stub.out));
    EXPECT_EQ(stub.exit_code, 0) << stub.out;
    EXPECT_EQ(tree(by_stub.out), tree(box.out));
}

// --- Existing files ---------------------------------------------------------

TEST(MksfxExtract, ExistingFiles) {
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        int exit_code;
        std::string out, err;
        Entry after;
    };
    const Entry kept{"old bytes", old_time()}, replaced{"new bytes", member_time()};
    const std::vector<Case> cases = {
        {"-n skips", {"-n"}, 0, "skipped F.TXT (exists)\nextracted G.TXT\ntest.sfx: 1 extracted, 1 skipped\n", "", kept},
        {"-y replaces", {"-y"}, 0, "extracted F.TXT\nextracted G.TXT\ntest.sfx: 2 extracted\n", "", replaced},
        {"no terminal: not overwritten",
         {},
         1,
         "extracted G.TXT\ntest.sfx: 1 extracted, 1 failed\n",
         "mksfx: test.sfx: F.TXT: exists; not overwritten (no terminal to ask: -y overwrites, -n skips)\n",
         kept},
        {"-q", {"-q", "-y"}, 0, "", "", replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box(fixture::archive({file_member("F.TXT", "new bytes"), file_member("G.TXT", "g")}));
        write_old(box.out + "/F.TXT", "old bytes");
        ::chmod((box.out + "/F.TXT").c_str(), 0640);
        fixture::RunOptions o;
        o.input = "y\n";  // not a terminal: no answer is taken from it
        RunResult r = box.extract(c.flags, o);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(tree(box.out), (Tree{{"F.TXT", c.after}, {"G.TXT", {"g", member_time()}}}));
        struct stat st;
        ASSERT_EQ(::stat((box.out + "/F.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's mode is kept";
    }
}

// At a terminal each existing file is asked about; the answer decides.
TEST(MksfxExtract, AsksAtATerminal) {
    for (const char* answer : {"y\n", "n\n", "\n"}) {
        SCOPED_TRACE(answer);
        Sandbox box(fixture::archive({file_member("F.TXT", "new bytes")}));
        write_old(box.out + "/F.TXT", "old bytes");
        PtyRun run({mksfx_path(), "extract", "-d", "out", "test.sfx"}, box.dir.path());
        ASSERT_TRUE(run.wait_for("mksfx: overwrite out/F.TXT? [y/N] ")) << run.output();
        run.type(answer);
        bool yes = answer[0] == 'y';
        EXPECT_EQ(run.finish(), 0) << run.output();  // exit status 0
        EXPECT_EQ(tree(box.out), (Tree{{"F.TXT", yes ? Entry{"new bytes", member_time()} : Entry{"old bytes", old_time()}}}));
        EXPECT_NE(run.output().find(yes ? "extracted F.TXT" : "skipped F.TXT (exists)"), std::string::npos) << run.output();
    }
}

// The notice is shown escaped, then asked about at a terminal: no extracts
// nothing, yes goes on. Without a terminal it is shown and gone on from.
TEST(MksfxExtract, ShowsTheNotice) {
    Bytes archive = fixture::archive({fixture::stored("!", fixture::bytes("Read\r\nme\x1b[2J\rnow\r\n")), file_member("F.TXT", "f")});
    {
        Sandbox box(archive);
        RunResult r = box.extract({});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "Read\nme\\x1B[2J\\x0Dnow\nextracted F.TXT\ntest.sfx: 1 extracted\n");
        EXPECT_EQ(tree(box.out).size(), 1u);
    }
    for (const char* answer : {"n\n", "y\n"}) {
        SCOPED_TRACE(answer);
        Sandbox box(archive);
        PtyRun run({mksfx_path(), "extract", "-d", "out", "test.sfx"}, box.dir.path());
        ASSERT_TRUE(run.wait_for("mksfx: test.sfx: go on and extract? [y/N] ")) << run.output();
        EXPECT_NE(run.output().find("me\\x1B[2J\\x0Dnow"), std::string::npos) << run.output();
        EXPECT_TRUE(tree(box.out).empty());
        run.type(answer);
        EXPECT_EQ(run.finish(), 0) << run.output();  // exit status 0
        EXPECT_EQ(tree(box.out).size(), answer[0] == 'y' ? 1u : 0u);
    }
    // A notice whose CRC does not match is shown and reported, and the run
    // goes on, as the stub's does: it too shows the notice, and makes F.TXT
    // after the answer Y. `mksfx test` says so, and tests F.TXT.
    Sandbox bad(fixture::archive({fixture::with_crc(fixture::stored("!", fixture::bytes("hi")), 1), file_member("F.TXT", "f")}));
    const std::string damaged = "mksfx: test.sfx: !: the notice's CRC is wrong; the extractor shows it as it is and goes on\n";
    RunResult r = bad.extract({"-q"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "hi\n");
    EXPECT_EQ(r.err, damaged);
    EXPECT_EQ(tree(bad.out), (Tree{{"F.TXT", {"f", member_time()}}}));
    ::unlink((bad.out + "/F.TXT").c_str());
    fixture::RunOptions o = cwd(bad.out);
    o.input = "y";
    RunResult stub = fixture::run_program({bad.sfx}, o);
    EXPECT_EQ(stub.exit_code, 0) << stub.out;
    EXPECT_NE(stub.out.find("hi"), std::string::npos) << stub.out;
    EXPECT_EQ(tree(bad.out), (Tree{{"F.TXT", {"f", member_time()}}}));
    RunResult t = mksfx({"test", "test.sfx"}, bad.dir.path());
    EXPECT_EQ(t.exit_code, 1);
    EXPECT_EQ(t.out, "F.TXT        OK\n");
    EXPECT_EQ(t.err, damaged);
}

// --- The command line -------------------------------------------------------

TEST(MksfxExtract, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    const std::string more = "Try 'mksfx extract --help' for more information.\n";
    const std::vector<Case> cases = {
        {{"extract", "-d", "nodir", "test.sfx"}, 1, "mksfx: nodir: cannot open the directory: No such file or directory\n"},
        {{"extract", "-d", "test.sfx", "test.sfx"}, 1, "mksfx: test.sfx: cannot open the directory: Not a directory\n"},
        {{"extract", "test.sfx", "F.TXT", "Z\x1b.TXT", "nope"},
         1,
         "mksfx: test.sfx: Z\\x1B.TXT: not in the file\nmksfx: test.sfx: nope: not in the file\n"},
        {{"extract", "-y", "-n", "test.sfx"}, 2, "mksfx: extract: -y and -n cannot be given together\n" + more},
        {{"extract"}, 2, "mksfx: extract needs a self-extracting file\n" + more},
        {{"extract", "-x", "test.sfx"}, 2, "mksfx: extract: unknown option '-x'\n" + more},
        {{"extract", "test.sfx", "-d"}, 2, "mksfx: extract: -d needs a directory\n" + more},
        {{"extract", "test.sfx", "-qyd"}, 2, "mksfx: extract: -d needs a directory\n" + more},
        {{"extract", "-yqn", "test.sfx"}, 2, "mksfx: extract: -y and -n cannot be given together\n" + more},
        {{"extract", "--yes", "test.sfx"}, 2, "mksfx: extract: unknown option '--yes'\n" + more},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Sandbox box(fixture::archive({file_member("F.TXT", "f")}));
        Tree before = tree(box.dir.path());
        RunResult r = mksfx(c.args, box.dir.path());
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(tree(box.dir.path()), before);
    }
}

// Only the members named are extracted; "--" lets a name start with "-".
// Options may stand anywhere, grouped, with -d's value attached.
TEST(MksfxExtract, NamedMembersOnly) {
    const std::vector<std::vector<std::string>> lines = {
        {"extract", "-q", "-d", "out", "--", "test.sfx", "-B", "C"},
        {"extract", "test.sfx", "-qdout", "--", "-B", "C"},
        {"extract", "test.sfx", "C", "-q", "-d", "out", "--", "-B"},
    };
    for (const auto& args : lines) {
        SCOPED_TRACE(args[2]);
        Sandbox box(fixture::archive({file_member("A", "a"), file_member("-B", "b"), file_member("C", "c")}));
        RunResult r = mksfx(args, box.dir.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(tree(box.out), (Tree{{"-B", {"b", member_time()}}, {"C", {"c", member_time()}}}));
    }
}

// --- Files made by build/mksfx ---------------------------------------------

// What mksfx builds, extract gives back: bytes and times, for both stubs,
// compressed and stored, into the current directory by default.
TEST(MksfxExtract, ExtractsWhatMksfxBuilds) {
    for (bool dos : {false, true}) {
        SCOPED_TRACE(dos ? "MS-DOS" : "Linux");
        if (dos && !have_dos_stub()) continue;
        TempDir dir;
        ::mkdir((dir / "in").c_str(), 0755);
        ::mkdir((dir / "out").c_str(), 0755);
        std::map<std::string, Bytes> files = {
            {"TEXT.TXT", fixture::varied_data(150000, 3)},
            {"NOISE.BIN", fixture::noise(70000)},
            {"EMPTY", {}},
        };
        std::vector<std::string> args = {"-q", "-o", dir / "OUT.EXE"};
        if (dos) args.push_back("--dos");
        time_t when = member_time();
        for (const auto& [name, data] : files) {
            fixture::write_file(dir / "in/" + name, data);
            struct timeval tv[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(::utimes((dir / "in/" + name).c_str(), tv), 0);
            args.push_back(dir / "in/" + name);
        }
        RunResult built = mksfx(args, dir.path());
        ASSERT_EQ(built.exit_code, 0) << built.err;
        RunResult r = mksfx({"extract", "../OUT.EXE"}, dir / "out");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "extracted EMPTY\nextracted NOISE.BIN\nextracted TEXT.TXT\n../OUT.EXE: 3 extracted\n");
        Tree want;
        for (const auto& [name, data] : files) want[name] = {std::string(data.begin(), data.end()), when};
        EXPECT_EQ(tree(dir / "out"), want);
    }
}

// --- Interrupts ---------------------------------------------------------------

// SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE in the middle of a large
// member ends the run by that signal, with no temporary file left and the
// older file as it was.
TEST(MksfxExtract, SignalLeavesNoTemporaryFile) {
    TempDir dir;
    ::mkdir((dir / "out").c_str(), 0755);
    ASSERT_TRUE(fixture::write_large_stored(dir / "test.sfx", linux_stub(), 256u << 20));
    const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
    for (int sig : ending) {
        SCOPED_TRACE(sig);
        write_old(dir / "out/ZEROS.DAT", "old bytes");
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
            struct rlimit none = {0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            for (int s : ending) ::signal(s, SIG_DFL);
            if (::chdir(dir.path().c_str()) != 0) _exit(126);
            ::execl(mksfx_path().c_str(), "mksfx", "extract", "-y", "-d", "out", "test.sfx", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Waits until the temporary file has grown, then interrupts.
        bool started = false;
        for (int i = 0; i < 2000 && !started; ++i) {
            for (auto& p : std::filesystem::directory_iterator(dir / "out"))
                if (p.path().filename().string().rfind(".kivsfx-", 0) == 0 && p.file_size() > 0) started = true;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(started);
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(tree(dir / "out"), (Tree{{"ZEROS.DAT", {"old bytes", old_time()}}}));
    }
}

// --- Bounded memory -----------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define KIV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_ASAN 1
#endif
#endif

// `mksfx test` of a 768 MiB member, compressed and stored, under address
// space limits it would not fit in: the member is read from the file and
// its output counted, never held: each run gets the 256 MB that any input
// must do with, whether the file is a few bytes (compressed) or the whole
// member (stored).
TEST(MksfxTest, LargeMembersUnderAMemoryLimit) {
#ifdef KIV_ASAN
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address space limit";
#endif
    const uint32_t size = 768u << 20;
    TempDir dir;
    ASSERT_TRUE(fixture::write_large_compressed(dir / "packed.sfx", linux_stub(), (size - 1) / 256));
    ASSERT_TRUE(fixture::write_large_stored(dir / "stored.sfx", linux_stub(), size));
    struct Case {
        const char* file;
        long limit_kb;
        std::string out;
    };
    for (const Case& c : {Case{"packed.sfx", 256 * 1024, "K.DAT        OK\npacked.sfx: 1 member OK\n"},
                          Case{"stored.sfx", 256 * 1024,
                               "ZEROS.DAT    OK\nstored.sfx: 1 member OK\n"}}) {
        SCOPED_TRACE(c.file);
        RunResult r = fixture::run_program(
            {"/bin/sh", "-c", "ulimit -v " + std::to_string(c.limit_kb) + " && exec \"$0\" test " + c.file, mksfx_path()},
            cwd(dir.path()));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// `mksfx test` goes through the same host: a stored member's CRC error, a
// last match past the member's size (a CRC error to both stubs), a
// notice's CRC error and a name that the stub refuses are each failures.
TEST(MksfxTest, ReportsWhatTheStubWouldDo) {
    struct Case {
        const char* what;
        Member member;
        bool dos;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"CRC", fixture::with_crc(file_member("F.TXT", "abc"), 7), false, "mksfx: test.sfx: F.TXT: CRC Error\n"},
        {"last match past the size", past_its_size("F.TXT"), false, "mksfx: test.sfx: F.TXT: CRC Error\n"},
        {"last match past the size, MS-DOS", past_its_size("F.TXT"), true, "mksfx: test.sfx: F.TXT: CRC Error\n"},
        {"notice CRC", fixture::with_crc(fixture::stored("!", fixture::bytes("hi")), 7), false,
         "mksfx: test.sfx: !: the notice's CRC is wrong; the extractor shows it as it is and goes on\n"},
        {"parent", file_member("../F.TXT", "abc"), false, "mksfx: test.sfx: ../F.TXT: a \"..\" component in its name: the extractor stops at it with \"Write Error\"\n"},
        {"device", file_member("PRN.TXT", "abc"), true, "mksfx: test.sfx: PRN.TXT: the MS-DOS device name PRN: the extractor stops at it with \"Write Error\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dos && !have_dos_stub()) continue;
        Sandbox box(fixture::archive({c.member}), c.dos ? dos_stub() : linux_stub());
        Tree before = tree(box.dir.path());
        RunResult r = mksfx({"test", "test.sfx"}, box.dir.path());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(tree(box.dir.path()), before);
    }
}

// Members that lie past 4 GB of the file are read at their 64-bit offsets:
// two stored members of nearly 4 GB each (holes in a sparse file) stand
// before the small ones tested, so that a position cut to 32 bits would
// read zeros from a hole instead.
TEST(MksfxTest, MembersPastFourGigabytes) {
    TempDir dir;
    const uint32_t big = 0xFFFF0000u;
    mksfx::MemberHeader zeros;
    zeros.packed_size = zeros.original_size = big;
    zeros.name = "Z";
    std::vector<Member> tail = {file_member("HELLO.TXT", "hello, far away"),
                                fixture::with_crc(file_member("BAD.TXT", "damaged far away"), 1)};
    Bytes far = fixture::archive(tail);
    Bytes head = zeros.encode();
    mksfx::SfxFile sfx;
    sfx.fd = ::open((dir / "far.sfx").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(sfx.fd, 0);
    // Header, hole, header, hole, then the small members and the zero.
    uint64_t at = 0;
    for (int i = 0; i < 2; ++i) {
        mksfx::MemberInfo m;
        m.offset = at;
        m.data_offset = at + head.size();
        m.header = zeros;
        sfx.members.push_back(m);
        ASSERT_EQ(::pwrite(sfx.fd, head.data(), head.size(), static_cast<off_t>(at)), static_cast<ssize_t>(head.size()));
        at += head.size() + big;
    }
    ASSERT_EQ(::pwrite(sfx.fd, far.data(), far.size(), static_cast<off_t>(at)), static_cast<ssize_t>(far.size()));
    for (const Member& m : tail) {
        mksfx::MemberInfo info;
        info.offset = at;
        info.data_offset = at + m.header.encode().size();
        info.header = m.header;
        sfx.members.push_back(info);
        at = info.data_offset + m.data.size();
    }
    sfx.size = at + 1;
    ASSERT_GT(sfx.members[2].offset, uint64_t{1} << 32);
    uint64_t next = 0;  // where the extractor reads the next header: past 4 GB too
    EXPECT_EQ(mksfx::test_member(sfx, sfx.members[2], &next), "");
    EXPECT_EQ(next, sfx.members[3].offset);
    EXPECT_EQ(mksfx::test_member(sfx, sfx.members[3], &next), "CRC Error");
}

}  // namespace
