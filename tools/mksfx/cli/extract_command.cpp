// mksfx extract: a self-extracting file unpacked without running it, by the
// extractor's own core on mksfx's host, so that every name rule of the stub
// the file was made for holds here too (the MS-DOS stub's as well for an
// MS-DOS file). Each member is written to a temporary file beside its name
// and renamed onto it once its CRC matched: a member that fails leaves no
// file behind and costs no file that was there.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "archive/names.h"
#include "archive/reader.h"
#include "cli/commands.h"
#include "cli/progress_line.h"
#include "extractor/core_run.h"
#include "extractor/member_test.h"
#include "extractor/messages.h"
#include "extractor/name_fate.h"

namespace mksfx {

namespace {

const char* const kExtractUsage =
    "Usage: mksfx extract [-d DIR] [-y | -n] [-q] SFX [MEMBER...]\n"
    "\n"
    "Extracts the members of SFX, a self-extracting file for Linux, MS-DOS or\n"
    "Windows, without running it, under the same rules as its own extractor,\n"
    "which `mksfx test` reports: a name that would leave DIR is refused, and\n"
    "in an MS-DOS or Windows file one that the system takes for a device or\n"
    "would change (not an 8.3 name, or a character Windows does not allow).\n"
    "Each file gets its date and time; a member that fails (a CRC\n"
    "error, a damaged or cut file, a full disk) is not written, and a file\n"
    "already under its name keeps its bytes and time. In a damaged file the\n"
    "members before the damage are extracted, as the stub extracts them, the\n"
    "damage is reported and the exit code is 1. A notice in the file is shown\n"
    "first; at a terminal you are asked whether to go on.\n"
    "\n"
    "  -d DIR       extract into DIR, which must exist (default: the current\n"
    "               directory)\n"
    "  -y           overwrite existing files without asking, and go on after\n"
    "               the notice\n"
    "  -n           never overwrite: existing files are skipped\n"
    "  -q, --quiet  no report of the members, no progress\n"
    "  -h, --help   show this text\n"
    "  MEMBER       extract only these members (each must be in the file)\n"
    "\n"
    "Options may come before, among or after SFX and the MEMBERs; after --\n"
    "every word is SFX or a MEMBER.\n"
    "\n"
    "Without -y or -n you are asked before each existing file is overwritten, on\n"
    "the terminal. With no terminal to ask (standard input or standard error not\n"
    "a terminal), existing files are not overwritten: each is reported as an\n"
    "error and the exit code is 1.\n";

struct Options {
    std::string dir = ".";
    bool yes = false, no = false, quiet = false;
    std::string sfx;
    std::vector<std::string> members;
};

// What the callbacks of one member's run need.
struct Session {
    const Options* options;
    std::string shown_path;  // SFX as reports show it
    bool interactive;        // standard input and standard error are terminals
    const MemberHeader* header = nullptr;
    bool no_terminal_refusal = false;  // an overwrite was declined for want of a terminal
    bool notice_declined = false;
    ProgressLine progress;  // the member's, when it is large and stderr a terminal
    // Notice text: a CR held back until the next byte shows whether it ends
    // a line, and whether the last byte shown ended one.
    bool held_cr = false;
    bool at_line_start = true;
    NoticeText notice_text;  // what the notice decoded to, for its CRC
};

// One line from standard input; yes for an answer that starts with y or Y.
// The end of the input answers no.
bool read_answer() {
    std::string line;
    for (;;) {
        char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fputc('\n', stderr);
            break;
        }
        if (c == '\n') break;
        if (line.size() < 64) line += c;
    }
    size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && (line[first] == 'y' || line[first] == 'Y');
}

bool ask(toolhost::Question question, void* context) {
    Session& s = *static_cast<Session*>(context);
    const Options& o = *s.options;
    try {
        if (question == toolhost::Question::notice) {
            if (o.yes || !s.interactive) return true;
            std::fflush(stdout);
            std::fprintf(stderr, "mksfx: %s: go on and extract? [y/N] ", s.shown_path.c_str());
            s.notice_declined = !read_answer();
            return !s.notice_declined;
        }
        if (o.yes) return true;
        if (o.no) return false;
        if (!s.interactive) {
            s.no_terminal_refusal = true;
            return false;
        }
        std::string where = o.dir;
        while (where.size() > 1 && where.back() == '/') where.pop_back();
        where = where == "." ? "" : where == "/" ? where : where + "/";
        std::fflush(stdout);
        std::fprintf(stderr, "mksfx: overwrite %s? [y/N] ", printable_name(where + s.header->name).c_str());
        return read_answer();
    } catch (...) {
        return false;
    }
}

// The notice's text, escaped for the terminal as names are: CR LF and LF
// end lines, tabs pass; every other byte a terminal could take for a
// command (is_terminal_control) shows as \xNN.
void show_notice(const uint8_t* bytes, size_t count, void* context) {
    Session& s = *static_cast<Session*>(context);
    s.notice_text.add(bytes, count);
    for (size_t i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        if (s.held_cr) {
            s.held_cr = false;
            if (c != '\n') std::fputs("\\x0D", stdout);
            s.at_line_start = false;
        }
        if (c == '\r') {
            s.held_cr = true;
            continue;
        }
        if (c == '\n' || c == '\t' || !is_terminal_control(static_cast<char>(c))) std::fputc(c, stdout);
        else std::fprintf(stdout, "\\x%02X", c);
        s.at_line_start = c == '\n';
    }
}

void end_notice(Session& s) {
    if (s.held_cr) std::fputs("\\x0D", stdout), s.at_line_start = false;
    if (!s.at_line_start) std::fputc('\n', stdout);
    s.held_cr = false;
    s.at_line_start = true;
    std::fflush(stdout);
}

void show_progress(uint64_t written, void* context) { static_cast<Session*>(context)->progress.show(written); }

// Why a member's run failed, for "mksfx: SFX: NAME: reason". A refused
// name is reported in the words of the rules `mksfx test` reports from: the
// host refused it by them, or the core did before it asked the host (a
// control byte).
std::string failure(const toolhost::Result& r, const NameFate& fate) {
    if (r.name_refused || (fate.kind == NameFate::REFUSED && r.reason.empty() && !r.created))
        return "name refused: " + fate.why;
    std::string words = core_failure(r);
    if (words == std::string(crc_text)) return "CRC error; not extracted";
    if (words == error_words(broken_text))
        return r.reason.empty() ? "damaged or cut short; not extracted" : r.reason + "; not extracted";
    if (!r.reason.empty()) return r.created ? r.reason + "; not extracted" : r.reason;
    return words;
}

enum ExtractOption { DIR, YES, NO, QUIET };
const OptionDef kExtractOptions[] = {
    {DIR, 'd', nullptr, "a directory"},
    {YES, 'y', nullptr, nullptr},
    {NO, 'n', nullptr, nullptr},
    {QUIET, 'q', "quiet", nullptr},
};

// The command line into *o. -1 when it is read, or the exit code.
int parse(const std::vector<std::string>& args, Options* o) {
    std::vector<Scanned> words;
    int code = scan_options(args, {"extract", kExtractOptions, std::size(kExtractOptions), kExtractUsage}, &words);
    if (code >= 0) return code;
    for (const Scanned& w : words) {
        if (!w.option && o->sfx.empty()) o->sfx = w.value;
        else if (!w.option) o->members.push_back(w.value);
        else if (w.option->id == DIR) o->dir = w.value;
        else if (w.option->id == YES) o->yes = true;
        else if (w.option->id == NO) o->no = true;
        else o->quiet = true;
    }
    if (o->yes && o->no) return usage_error("extract: -y and -n cannot be given together", "extract");
    if (o->sfx.empty()) return usage_error("extract needs a self-extracting file", "extract");
    return -1;
}

// What a run of extract has done, for its last line.
struct Tally {
    size_t extracted = 0, skipped = 0, failed = 0;
};

// Each MEMBER named on the command line that the file does not hold,
// reported; true when there is one. A member the file cuts short counts as
// held: the stub begins it.
bool report_missing(const Options& o, const SfxFile& sfx, const std::string& shown) {
    bool missing = false;
    for (const std::string& name : o.members) {
        bool found = false;
        for (const MemberInfo& m : sfx.members) found = found || m.header.name == name;
        if (!found) {
            fail(shown + ": " + printable_name(name) + ": not in the file");
            missing = true;
        }
    }
    return missing;
}

// One member run through the core into the directory dir, the session's
// callbacks answering its questions and showing its notice and progress.
toolhost::Result run_member(Session& s, const SfxFile& sfx, const MemberInfo& m, int dir, bool progress_line,
                            const std::string& name) {
    const MemberHeader& h = m.header;
    toolhost::Member view = member_view(sfx, m);
    view.output = toolhost::Output::extract;
    view.dir_fd = dir;
    view.ask = ask;
    view.notice = show_notice;
    if (progress_line && h.original_size >= (1u << 20)) view.progress = show_progress;
    view.context = &s;
    s.header = &h;
    s.notice_text = NoticeText();
    s.no_terminal_refusal = false;
    s.progress.start(name, h.original_size);
    std::fflush(stdout);
    toolhost::Result r = toolhost::run(view);
    s.progress.clear();
    return r;
}

// The notice's outcome, reported and counted. stopped_at_cut: the run
// stopped where the file cuts the notice short, which *fault says (then
// said here, once).
void settle_notice(Session& s, const toolhost::Result& r, const MemberInfo& m, const NameFate& fate,
                   bool stopped_at_cut, std::string* fault, Tally* t) {
    const MemberHeader& h = m.header;
    const std::string name = printable_name(h.name);
    end_notice(s);
    if (r.exit_code == 0 && (s.notice_text.bytes != h.original_size || s.notice_text.crc != h.crc)) {
        fail(s.shown_path + ": " + name + ": " + kDamagedNotice);
        ++t->failed;
    } else if (stopped_at_cut) {
        fail(*fault);
        fault->clear();
        ++t->failed;
    } else if (r.exit_code != 0) {
        fail(s.shown_path + ": " + name + ": " + failure(r, fate));
        ++t->failed;
    }
}

// A file's outcome, reported and counted, as settle_notice's.
void settle_file(const Session& s, const toolhost::Result& r, const MemberInfo& m, const NameFate& fate,
                 bool stopped_at_cut, std::string* fault, Tally* t) {
    const std::string name = printable_name(m.header.name);
    const bool quiet = s.options->quiet;
    if (r.exit_code == 0 && r.committed) {
        if (!quiet) std::printf("extracted %s\n", name.c_str());
        ++t->extracted;
    } else if (r.exit_code == 0 && r.asked_overwrite && !r.created) {
        if (s.no_terminal_refusal) {
            fail(s.shown_path + ": " + name + ": exists; not overwritten (no terminal to ask: -y overwrites, -n skips)");
            ++t->failed;
        } else {
            if (!quiet) std::printf("skipped %s (exists)\n", name.c_str());
            ++t->skipped;
        }
    } else if (stopped_at_cut) {
        fail(*fault + "; not extracted");
        fault->clear();
        ++t->failed;
    } else {
        fail(s.shown_path + ": " + name + ": " + (r.exit_code == 0 ? std::string("not extracted") : failure(r, fate)));
        ++t->failed;
    }
}

// The fault the walk ended at, if any, then the last line; the exit code.
int finish(const Options& o, const std::string& shown, const std::string& fault, Tally t) {
    if (!fault.empty()) {
        fail(fault);
        ++t.failed;
    }
    if (!o.quiet) {
        std::printf("%s: %zu extracted", shown.c_str(), t.extracted);
        if (t.skipped) std::printf(", %zu skipped", t.skipped);
        if (t.failed) std::printf(", %zu failed", t.failed);
        std::printf("\n");
    }
    return t.failed ? 1 : 0;
}

// The members in the stub's order, each as the stub would extract it.
int extract_members(const Options& o, SfxFile& sfx, int dir, const std::string& shown, std::string& fault) {
    // From here on a signal removes the member's unfinished file, and a
    // file size limit is a write error like a full disk.
    toolhost::install_signal_handlers();
    ::signal(SIGXFSZ, SIG_IGN);

    Session s;
    s.options = &o;
    s.shown_path = shown;
    s.interactive = ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
    const bool progress_line = !o.quiet && ::isatty(STDERR_FILENO);
    const std::set<std::string> wanted(o.members.begin(), o.members.end());
    Tally t;
    for (size_t i = 0; i < sfx.members.size(); ++i) {
        const MemberInfo m = sfx.members[i];  // walk_from may replace the members after it
        NameFate fate = member_fate(m.header.name, sfx.dos, sfx.windows);
        bool notice = fate.kind == NameFate::NOTICE;
        if (!notice && !wanted.empty() && !wanted.count(m.header.name)) continue;
        std::string name = printable_name(m.header.name);
        if (fate.kind == NameFate::DIRECTORY_ENTRY) {
            if (!o.quiet) std::printf("skipped %s (a directory entry: nothing is created for it)\n", name.c_str());
            ++t.skipped;
            continue;
        }
        toolhost::Result r = run_member(s, sfx, m, dir, progress_line, name);
        // The stub reads its next header where the member's run left it: a
        // skip goes by the packed size (not a stored member's original
        // size), a compressed stream may end a fill or more before it.
        // The fault the walk ended at is replaced by the new walk's.
        if (r.next_header != 0 && r.next_header != next_by_sizes(m) && walk_from(&sfx, i, r.next_header, &fault))
            fault.clear();
        // The stub stopped in the member's data where the file ends: the
        // fault is the member's failure, and said once.
        const bool stopped_at_cut =
            m.cut && r.exit_code != 0 && r.reason.empty() && core_failure(r) == error_words(broken_text);
        if (!notice) {
            settle_file(s, r, m, fate, stopped_at_cut, &fault, &t);
            continue;
        }
        settle_notice(s, r, m, fate, stopped_at_cut, &fault, &t);
        // A no to the question ends the run, as it ends the stub's; a
        // fault the walk met is reported all the same.
        if (s.notice_declined) {
            if (!fault.empty()) fail(fault);
            return t.failed || !fault.empty() ? 1 : 0;
        }
    }
    return finish(o, shown, fault, t);
}

int extract(const Options& o) {
    std::string shown = printable_name(o.sfx);
    int dir = ::open(o.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(printable_name(o.dir) + ": cannot open the directory: " + std::strerror(errno));
    struct DirCloser {
        int fd;
        ~DirCloser() { ::close(fd); }
    } closer{dir};

    // A fault inside the archive (a broken header, data cut short) is
    // where the stub stops, after it has extracted the members before it:
    // so does extract, and reports the fault after them.
    SfxFile sfx;
    std::string fault;
    if (!open_sfx(o.sfx, &sfx, &fault) && sfx.archive_offset == 0) return fail(fault);
    if (!sfx.disagreement.empty())
        std::fprintf(stderr, "mksfx: warning: %s: %s; the members extracted are those it reads\n", shown.c_str(),
                     sfx.disagreement.c_str());
    if (report_missing(o, sfx, shown)) {
        if (!fault.empty()) fail(fault);
        return 1;
    }
    return extract_members(o, sfx, dir, shown, fault);
}

}  // namespace

int run_extract(const std::vector<std::string>& args) {
    Options o;
    int code = parse(args, &o);
    if (code >= 0) return code;
    return extract(o);
}

}  // namespace mksfx
