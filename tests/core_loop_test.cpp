// The member loop and start-up, run whole on the in-memory host.
#include <gtest/gtest.h>

#include <cstring>

#include "core_host.h"
#include "streams.h"
#include "stub/stub.h"

using namespace fixture;
using Log = std::vector<std::string>;

namespace {

TEST(MemberLoop, EmptyArchiveWithOrWithoutTheEndByte) {
    for (bool end_byte : {true, false}) {
        EXPECT_EQ(run_archive(archive({}, end_byte)), 0);
        EXPECT_EQ(memhost::host().console, kStart);
    }
}

TEST(MemberLoop, ExtractsFilesWithTimeAndDate) {
    Bytes a = bytes("first\r\n"), b = noise(70000);
    EXPECT_EQ(run_archive(archive({stored("A.TXT", a), stored("B.BIN", b)}, false)), 0);
    auto& h = memhost::host();
    EXPECT_EQ(h.console, kStart + "A.TXT .\r\nB.BIN ..\r\n");
    EXPECT_EQ(h.files["A.TXT"].data, a);
    EXPECT_EQ(h.files["B.BIN"].data, b);
    for (const char* name : {"A.TXT", "B.BIN"}) {
        EXPECT_TRUE(h.files[name].has_time);
        EXPECT_EQ(h.files[name].time, kTime);
        EXPECT_EQ(h.files[name].date, kDate);
    }
    EXPECT_EQ(h.log, (Log{"create A.TXT", "time A.TXT", "commit A.TXT", "create B.BIN", "time B.BIN", "commit B.BIN"}));
    EXPECT_EQ(h.files.size(), 3u);  // SELF.EXE and the two
}

TEST(MemberLoop, StoredMemberIsReadByItsOriginalSize) {
    Member odd = stored("A", bytes("abc"));
    odd.header.packed_size = 1000;  // only a skip would use it
    EXPECT_EQ(run_archive(archive({odd, stored("B", bytes("b"))})), 0);
    EXPECT_EQ(memhost::host().files["A"].data, bytes("abc"));
    EXPECT_EQ(memhost::host().files["B"].data, bytes("b"));
}

TEST(MemberLoop, OverwritePrompt) {
    Member a = stored("A", bytes("new"));
    a.header.packed_size = 3;
    Bytes arc = archive({a, stored("B", bytes("b"))});
    for (const char* keys : {"n", "y"}) {
        auto& h = self_host(arc, std::string("x") + keys);
        h.files["A"].data = bytes("old");
        EXPECT_EQ(memhost::run(), 0) << keys;
        bool yes = keys[0] == 'y';
        EXPECT_EQ(h.console, kStart + "A Overwrite [Y/N] " + (yes ? "Y ." : "N ") + "\r\nB .\r\n");
        EXPECT_EQ(h.files["A"].data, bytes(yes ? "new" : "old"));
        EXPECT_EQ(h.files["B"].data, bytes("b"));  // found past the skipped data
    }
}

TEST(MemberLoop, DeclinedMemberIsSkippedByItsPackedSize) {
    // The packed size, not the original size, takes the skip.
    Member a = stored("A", bytes("0123456789"));
    a.header.packed_size = 4;
    Bytes arc = archive({a});
    Bytes next = archive({stored("C", bytes("c"))});
    arc.pop_back();
    arc.insert(arc.begin() + static_cast<long>(arc.size() - 6), next.begin(), next.end());
    auto& h = self_host(arc, "n");
    h.files["A"].data = bytes("old");
    EXPECT_EQ(memhost::run(), 0);
    EXPECT_EQ(h.console, kStart + "A Overwrite [Y/N] N \r\nC .\r\n");
}

TEST(MemberLoop, ReadOnlyFileOnYesIsAWriteError) {
    auto& h = self_host(archive({stored("A", bytes("new"))}), "Y");
    h.files["A"].data = bytes("old");
    h.files["A"].read_only = true;
    EXPECT_EQ(memhost::run(), 1);
    EXPECT_EQ(h.console, kStart + "A Overwrite [Y/N] Y Write Error");
    EXPECT_EQ(h.files["A"].data, bytes("old"));
}

// The member's file is dated, then found wrong: it never takes the name,
// and an existing B keeps its bytes.
TEST(MemberLoop, CrcMismatchLeavesTheOldFile) {
    Bytes arc = archive({stored("A", bytes("a")), with_crc(stored("B", bytes("b")), 0x1234), stored("C", bytes("c"))});
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        auto& h = self_host(arc, "y");
        if (existing) h.files["B"].data = bytes("old");
        EXPECT_EQ(memhost::run(), 1);
        EXPECT_EQ(h.console, kStart + "A .\r\nB " + (existing ? "Overwrite [Y/N] Y " : "") + ".CRC Error");
        EXPECT_EQ(h.files.size(), existing ? 3u : 2u);
        EXPECT_EQ(h.files.count("C"), 0u);
        EXPECT_EQ(h.files["A"].data, bytes("a"));
        if (existing) { EXPECT_EQ(h.files["B"].data, bytes("old")); }
        EXPECT_EQ(h.log, (Log{"create A", "time A", "commit A", "create B", "time B", "discard B"}));
    }
}

TEST(MemberLoop, WriteFailureLeavesNothing) {
    auto& h = self_host(archive({stored("A", bytes("a")), stored("B", noise(70000))}));
    h.write_budget = 1 + 65280 + 5;  // B's second chunk falls short
    EXPECT_EQ(memhost::run(), 1);
    EXPECT_EQ(h.console, kStart + "A .\r\nB .Write Error");
    EXPECT_EQ(h.files.size(), 2u);
    EXPECT_EQ(h.files["A"].data, bytes("a"));
    EXPECT_EQ(h.log, (Log{"create A", "time A", "commit A", "create B", "discard B"}));
}

// A file that cannot take the member's name at the end (the host refuses
// the rename) is a Write Error after the dots, and the old file stays.
TEST(MemberLoop, FailedCommitIsAWriteError) {
    auto& h = self_host(archive({stored("A", bytes("new"))}), "y");
    h.files["A"].data = bytes("old");
    h.fail_commit = true;
    EXPECT_EQ(memhost::run(), 1);
    EXPECT_EQ(h.console, kStart + "A Overwrite [Y/N] Y .Write Error");
    EXPECT_EQ(h.files.size(), 2u);
    EXPECT_EQ(h.files["A"].data, bytes("old"));
    EXPECT_EQ(h.log, (Log{"create A", "time A", "discard A"}));
}

TEST(MemberLoop, HeaderErrorStandsOnItsOwnLine) {
    Member bad = stored("B", bytes("b"));
    bad.header.method_id = "-kv1-";
    EXPECT_EQ(run_archive(archive({stored("A", bytes("a")), bad})), 1);
    EXPECT_EQ(memhost::host().console, kStart + "A .\r\nHeader Error");
}

TEST(MemberLoop, DirectoryEntryTakesItsPackedDataAsTheNextHeader) {
    Bytes inner = stored("IN", bytes("in")).header.encode();
    inner.insert(inner.end(), {'i', 'n'});
    Bytes arc = archive({directory("SUB", inner)});
    EXPECT_EQ(run_archive(arc), 0);
    auto& h = memhost::host();
    EXPECT_EQ(h.console, kStart + "SUB/ \r\nIN .\r\n");
    EXPECT_EQ(h.files.count("SUB/"), 0u);
    EXPECT_EQ(h.files.count("SUB"), 0u);
    EXPECT_EQ(h.files["IN"].data, bytes("in"));
}

TEST(MemberLoop, NoticeMember) {
    Bytes text = bytes("Read me\r\nfirst");
    // A wrong CRC in a notice goes unnoticed.
    Bytes arc = archive({with_crc(stored("!", text), 0), stored("B", bytes("b"))});
    EXPECT_EQ(run_archive(arc, "qY"), 0);
    auto& h = memhost::host();
    EXPECT_EQ(h.console, kStart + "Read me\r\nfirst[Y/N] Y \r\nB .\r\n");
    EXPECT_EQ(h.files.count("!"), 0u);
    EXPECT_EQ(h.files["B"].data, bytes("b"));

    EXPECT_EQ(run_archive(arc, "n"), 0);
    EXPECT_EQ(memhost::host().console, kStart + "Read me\r\nfirst[Y/N] N ");
    EXPECT_EQ(memhost::host().files.count("B"), 0u);
    EXPECT_TRUE(memhost::host().log.empty());

    // "!" exists as a file: no existence test is made for a notice.
    auto& h2 = self_host(arc, "y");
    h2.files["!"].data = bytes("x");
    EXPECT_EQ(memhost::run(), 0);
    EXPECT_EQ(h2.files["!"].data, bytes("x"));
}

TEST(MemberLoop, CompressedNoticeMember) {
    Stream s(5);
    s.flat_block(5);
    s.literals(bytes("hi "));
    s.match(3, 3);
    s.literal('!');
    Bytes arc = archive({packed(5, "!", s.bytes(), s.expected()), stored("B", bytes("b"))});
    EXPECT_EQ(run_archive(arc, "y"), 0);
    EXPECT_EQ(memhost::host().console, kStart + "hi hi ![Y/N] Y \r\nB .\r\n");
}

TEST(MemberLoop, LongerNamesStartingWithBangAreFiles) {
    EXPECT_EQ(run_archive(archive({stored("!x", bytes("x"))})), 0);
    EXPECT_EQ(memhost::host().console, kStart + "!x .\r\n");
    EXPECT_EQ(memhost::host().files["!x"].data, bytes("x"));
}

// A name is shown whole, by its counted length, each control byte (0x00 to
// 0x1F and 0x7F, a zero byte included) as "?"; such a name is refused with
// no prompt even where a file of the name up to that byte exists, and
// nothing is created. A directory entry is still shown and skipped. Bytes
// from 0x80 up are shown and created as they are.
TEST(MemberLoop, NamesWithControlBytes) {
    struct {
        const char* what;
        std::string name;
        std::string line;   // after the empty line
        int code;
        const char* file;   // created, or null
    } const cases[] = {
        {"zero inside", std::string("AB\0CD", 5), "AB?CD Write Error", 1, nullptr},
        {"zero second", std::string("A\0C", 3), "A?C Write Error", 1, nullptr},
        {"zero first", std::string("\0BC", 3), "?BC Write Error", 1, nullptr},
        {"zero last", std::string("AB\0", 3), "AB? Write Error", 1, nullptr},
        {"escape", "A\x1b]0;title\x07", "A?]0;title? Write Error", 1, nullptr},
        {"CR, LF, BS, TAB", "A\rB\nC\bD\tE", "A?B?C?D?E Write Error", 1, nullptr},
        {"0x01 and 0x1F", "\x01X\x1f", "?X? Write Error", 1, nullptr},
        {"DEL", "X\x7f", "X? Write Error", 1, nullptr},
        {"directory entry with a control byte", "D\x1b/", "D?/ \r\n", 0, nullptr},
        {"directory entry with a zero byte", std::string("/x\0y/", 5), "/x?y/ \r\n", 0, nullptr},
        {"bytes from 0x80 up", "\x80\x9b\xe4\xff", "\x80\x9b\xe4\xff .\r\n", 0, "\x80\x9b\xe4\xff"},
        {"empty name", "", " Write Error", 1, nullptr},
    };
    for (const auto& c : cases) {
        bool directory = !c.name.empty() && c.name.back() == '/';  // no data: the next header follows
        Member m = named(stored("X", directory ? Bytes() : bytes("z")), c.name);
        auto& h = self_host(archive({m}), "yyy");
        // A file of the name as far as a zero byte would have read it.
        std::string cut(c.name.c_str());
        if (!cut.empty() && cut != c.name) h.files[cut].data = bytes("keep");
        EXPECT_EQ(memhost::run(), c.code) << c.what;
        EXPECT_EQ(h.console, kStart + c.line) << c.what;
        size_t expected = 1 + (c.file ? 1 : 0) + (!cut.empty() && cut != c.name ? 1 : 0);
        EXPECT_EQ(h.files.size(), expected) << c.what;
        if (c.file) { EXPECT_EQ(h.files[c.file].data, bytes("z")) << c.what; }
        if (!cut.empty() && cut != c.name) { EXPECT_EQ(h.files[cut].data, bytes("keep")) << c.what; }
    }
}

// --- Start-up ---

struct NameField {
    explicit NameField(const char* name) {
        std::memcpy(saved, name_field(), 13);
        std::memset(name_field(), 0, 13);
        std::strncpy(name_field(), name, 12);
    }
    ~NameField() { std::memcpy(name_field(), saved, 13); }
    char saved[13];
};

// An archive whose one member's name tells which file was opened.
Bytes self_file(const std::string& tag) {
    Bytes file(kOffset, 0xEE);
    Bytes arc = archive({stored(tag, bytes("x"))});
    file.insert(file.end(), arc.begin(), arc.end());
    return file;
}

TEST(StartUp, Attempts) {
    struct {
        const char* what;
        uint8_t version;
        const char* program;   // program path offered (exists when its name is in `files`)
        const char* v2;        // version-2 path offered
        std::vector<const char*> files;
        const char* opened;    // tag of the file that must be opened; null: none
    } const cases[] = {
        {"v3 program path wins over the name field", 3, "P", "", {"P", "FIELD.EXE"}, "P"},
        {"v3 program path failing, then the name field", 3, "P", "", {"FIELD.EXE"}, "FIELD.EXE"},
        {"v3 no program path", 3, "", "", {"FIELD.EXE"}, "FIELD.EXE"},
        {"v3 never tries the version-2 place", 5, "", "V2", {"V2"}, nullptr},
        {"v2 name field before the version-2 place", 2, "P", "V2", {"P", "V2", "FIELD.EXE"}, "FIELD.EXE"},
        {"v2 ignores the program path", 2, "P", "V2", {"P", "V2"}, "V2"},
        {"v2 all failing", 2, "P", "V2", {"P"}, nullptr},
        {"v1 only the name field", 1, "P", "V2", {"P", "V2", "FIELD.EXE"}, "FIELD.EXE"},
        {"v1 name field failing", 1, "P", "V2", {"P", "V2"}, nullptr},
    };
    NameField field("FIELD.EXE");
    for (const auto& c : cases) {
        memhost::reset();
        auto& h = memhost::host();
        h.version = c.version;
        h.program_path = c.program;
        h.version2_path = c.v2;
        h.archive_offset = kOffset;
        for (const char* f : c.files) h.files[f].data = self_file(std::string("T") + f);
        int code = memhost::run();
        if (c.opened) {
            EXPECT_EQ(code, 0) << c.what;
            EXPECT_EQ(h.console, kStart + "T" + c.opened + " .\r\n") << c.what;
        } else {
            EXPECT_EQ(code, 1) << c.what;
            EXPECT_EQ(h.console, kBanner + "Rename to FIELD.EXE") << c.what;
        }
    }
}

TEST(StartUp, EmptyNameFieldFailsWithRenameToAlone) {
    NameField field("");
    memhost::reset();
    memhost::host().files["X"].data = self_file("X");
    EXPECT_EQ(memhost::run(), 1);
    EXPECT_EQ(memhost::host().console, kBanner + "Rename to ");
}

TEST(StartUp, SeekFailureIsABrokenFileWithNoFurtherAttempt) {
    NameField field("FIELD.EXE");
    memhost::reset();
    auto& h = memhost::host();
    h.program_path = "P";
    h.files["P"].data = self_file("TP");
    h.files["FIELD.EXE"].data = self_file("TF");
    h.fail_seek = true;
    EXPECT_EQ(memhost::run(), 1);
    EXPECT_EQ(h.console, kBanner + "Broken file  Error");
}

TEST(StartUp, FileOfJustTheStub) {
    memhost::reset();
    auto& h = memhost::host();
    h.program_path = "P";
    h.archive_offset = kOffset;
    h.files["P"].data = Bytes(kOffset, 0xEE);
    EXPECT_EQ(memhost::run(), 0);
    EXPECT_EQ(h.console, kStart);
}

}  // namespace
