// One table of member names and what each host does with each: the Linux
// stub, the MS-DOS stub, the Windows stub, and mksfx's `test` (its
// prediction), `extract` and the builder on a file made for each stub. Every runner takes its expectations from
// here: the MS-DOS stub through the case table (dos_cases.cpp: the CPU
// harness and the emulators), the Linux stub, `mksfx test` and `mksfx
// extract` in name_table_test.cpp. A host is a column: adding one is a
// verdict in each row and a runner.
#ifndef KIV_TEST_NAME_TABLE_H
#define KIV_TEST_NAME_TABLE_H

#include <map>
#include <string>
#include <vector>

#include "archive.h"

namespace names {

using fixture::Bytes;
using Files = std::map<std::string, Bytes>;

enum Host { LINUX, DOS, WINDOWS, HOST_COUNT };

extern const char* const kStops;     // what `test` says a stub does with a name it refuses
extern const char* const kShortens;  // ... with a name that is not 8.3, on MS-DOS

// What one host does with one name.
struct Verdict {
    enum Kind { FILE, REFUSED, DIRECTORY, UNJUDGED } stub = FILE;
    // FILE: where the stub writes the member, below its working directory,
    // "/" between the parts, in the case mksfx's extract keeps (the MS-DOS
    // stub's own in capitals), as UTF-8 where Windows decodes the name.
    std::string path;
    // "" when mksfx lets the name through (then `test` and `extract` do what
    // the stub does); else why it refuses it, in its own words, and what
    // `test` says the stub then does.
    std::string why;
    std::string outcome;
    // FILE: the stub decodes the name from the OEM code page (Windows), and
    // path is in UTF-8; mksfx's extract writes the name's own bytes.
    bool decoded = false;
    // FILE: false where the MS-DOS emulators hand the name back translated
    // (bytes of the code page): only the in-process CPU runs it.
    bool emulated = true;
};

struct Row {
    std::string name;
    Verdict on[HOST_COUNT];
};

const std::vector<Row>& rows();

// What a stub prints for a name: control bytes as "?".
std::string shown(const std::string& name);

// Where the stub of a host writes a path of the table (MS-DOS: capitals).
// Names of one file: the same path, in either case on MS-DOS and Windows.
std::string stub_path(Host host, const std::string& path);

// Files every run starts with, relative to the run's directory, whose W is
// the working directory: a file beside W that a ".." would reach, files
// that names cut at a control byte would reach, and the directories the
// table's names go into.
const Files& before();

// One run of a stub over one archive: the console after the banner, the
// exit code and every file afterwards (before() and what it wrote).
struct StubRun {
    std::string title;
    Bytes archive;
    std::string console;
    int exit_code;
    Files after;
    std::vector<const Row*> rows;
    bool emulated = true;
};

// The runs that show a host's stub verdicts: one per name it refuses (the
// refusal ends the run) with a sound member after it, and the other names
// together, as few runs as names that make the same file allow.
std::vector<StubRun> stub_runs(Host host);

// The names mksfx lets through on a host (those the stub is run on), in
// groups that make no file twice, and those it refuses.
std::vector<std::vector<const Row*>> accepted_groups(Host host);
std::vector<const Row*> refused_rows(Host host);

// The member of a row: a directory entry or a small file of its own bytes.
fixture::Member member_of(const Row& row);
Bytes content_of(const Row& row);

}  // namespace names

#endif
