// mksfx test: the members of a self-extracting file decoded by the
// extractor's own core, in its order and by its rules. Names reach the
// terminal only in their printable form.
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "archive/names.h"
#include "archive/reader.h"
#include "cli/commands.h"
#include "extractor/member_test.h"
#include "extractor/messages.h"
#include "extractor/name_fate.h"

namespace mksfx {

namespace {

const char* const kTestHelp =
    "Usage: mksfx test [-q] SFX\n"
    "\n"
    "Tests SFX, a self-extracting file for Linux, MS-DOS or Windows, without\n"
    "writing anything: its stub, what its extractor would do with each\n"
    "member's name, and every member decoded by the extractor's own code with\n"
    "its CRC checked. The exit code is 1 where the extractor would fail.\n"
    "\n"
    "  -q, --quiet  print only failures\n"
    "  -h, --help   show this text\n";

enum TestOption { QUIET };
const OptionDef kTestOptions[] = {{QUIET, 'q', "quiet", nullptr}};

int test(const std::string& path, bool quiet);

}  // namespace

int run_test(const std::vector<std::string>& args) {
    std::string path;
    std::vector<int> given;
    int code = read_one_file(args, {"test", kTestOptions, std::size(kTestOptions), kTestHelp}, &path, &given);
    return code >= 0 ? code : test(path, !given.empty());  // -q, its only option
}

namespace {

// Each member in the order the extractor takes them: first what its name
// makes of it, then its data decoded. The first failure ends the test, as
// it ends the extractor's run; but a notice whose CRC is wrong, which the
// extractor shows and goes on from, fails it only once every member after
// it has been tested. A fault in the archive itself (a broken header, data
// past the end) is where the extractor stops too, after it has extracted
// the members before it: those are tested first, then a member whose data
// the file cuts short, which the extractor begins.
int test(const std::string& path, bool quiet) {
    SfxFile sfx;
    std::string error;
    bool opened = open_sfx(path, &sfx, &error);
    if (!opened && sfx.archive_offset == 0) return fail(error);
    const std::string shown = printable_name(path);
    // Where the archive begins: a stub that is not kivsfx's is read by its
    // headers, which is only the format's rule; a known stub whose headers
    // say otherwise than its code fails the test once its members, read
    // where the code reads, have been tested.
    if (!foreign_stub_note(sfx).empty()) warn(shown + ": " + foreign_stub_note(sfx));
    if (!sfx.disagreement.empty()) fail(shown + ": " + sfx.disagreement + "; the members tested are those it reads");
    std::set<std::string> files;  // the keys of the files made so far
    bool notice_damaged = false;
    for (size_t i = 0; i < sfx.members.size(); ++i) {
        const MemberInfo m = sfx.members[i];  // walk_from may replace the members after it
        const std::string name = printable_name(m.header.name);
        NameFate fate = member_fate(m.header.name, sfx.dos, sfx.windows);
        if (fate.kind == NameFate::REFUSED) return fail(shown + ": " + name + ": " + fate.why + ": " + fate.outcome);
        if (fate.kind == NameFate::DIRECTORY_ENTRY) {
            // Any packed data it declares is not skipped: the extractor reads
            // it as the next header, and so did open_sfx.
            uint32_t data = m.header.packed_size;
            if (!quiet)
                std::printf("%-12s directory entry: nothing is created%s\n", name.c_str(),
                            data == 0 ? "" : ("; its " + std::to_string(data) + " bytes of data are read as the next header").c_str());
            continue;
        }
        if (fate.kind == NameFate::FILE) {
            // A file that an earlier member made stands where this one needs
            // a directory: the host's walk cannot pass through it.
            const char separator = key_separator(sfx.dos || sfx.windows);
            for (size_t at = fate.key.find(separator); at != std::string::npos; at = fate.key.find(separator, at + 1))
                if (files.count(fate.key.substr(0, at)))
                    return fail(shown + ": " + name + ": its directory is a file that an earlier member makes: " +
                                stops_with(error_words(write_text)));
            if (!files.insert(fate.key).second)
                warn(shown + ": " + name + ": a second member for the same file: the extractor asks whether " +
                     "to overwrite the first");
            if (!fate.directory.empty())
                warn(shown + ": " + name + ": goes into the directory " + printable_name(fate.directory) +
                     ", which must exist where the file is run: the extractor creates no directories");
        }
        // A stored member is copied by its original size, and so walked
        // here; its packed size only serves to skip it.
        const MemberHeader& h = m.header;
        if (m.method == 0 && h.packed_size != h.original_size)
            warn(shown + ": " + name + ": a stored member of two sizes, packed " + std::to_string(h.packed_size) +
                 " and original " + std::to_string(h.original_size) + ": the extractor copies " +
                 std::to_string(h.original_size) + " bytes and reads its next header after them, but passes over " +
                 std::to_string(h.packed_size) + " after the answer N to its overwrite question and reads one there");
        uint64_t next = 0;
        std::string problem = test_member(sfx, m, &next);
        // A member whose data the file cuts short: the extractor begins it
        // and stops inside it, unless the data it reads ends before the
        // file does (walked on from below).
        if (m.cut && !problem.empty()) return fail(error + ": " + stops_with(problem));
        // A damaged notice is shown all the same, and the run goes on.
        bool damaged_notice = fate.kind == NameFate::NOTICE && problem == kDamagedNotice;
        if (!problem.empty() && !damaged_notice) return fail(shown + ": " + name + ": " + problem);
        if (damaged_notice) {
            fail(shown + ": " + name + ": " + problem);
            notice_damaged = true;
        } else if (!quiet) {
            std::printf("%-12s OK\n", name.c_str());
        }
        // A compressed stream that ends a fill or more before the packed
        // size leaves the extractor inside the packed data, where it reads
        // its next header; the test walks on from there too.
        if (next != 0 && next != next_by_sizes(m)) {
            warn(shown + ": " + name + ": its data ends before its packed size does: the extractor reads its next " +
                 "header at offset " + std::to_string(next) + ", not at " + std::to_string(next_by_sizes(m)));
            opened = walk_from(&sfx, i, next, &error);
        }
    }
    if (!opened) return fail(error);
    if (!sfx.closed) return fail(cut_short_note(sfx));
    if (notice_damaged || !sfx.disagreement.empty()) return 1;
    if (!quiet) std::printf("%s: %zu member%s OK\n", shown.c_str(), sfx.members.size(), sfx.members.size() == 1 ? "" : "s");
    return 0;
}

}  // namespace

}  // namespace mksfx
