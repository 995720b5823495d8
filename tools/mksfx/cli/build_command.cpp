// A build: the command line read into a request, the stub chosen, and the
// self-extracting file made from the inputs.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/dos_time.h"
#include "archive/member_header.h"
#include "archive/member_queue.h"
#include "archive/member_writer.h"
#include "archive/name_field.h"
#include "archive/names.h"
#include "archive/reader.h"
#include "cli/commands.h"
#include "cli/option_scanner.h"
#include "cli/progress_line.h"
#include "cli/time_options.h"
#include "compress/jobs.h"
#include "compress/stream_compressor.h"
#include "extractor/name_fate.h"
#include "files/inputs.h"
#include "files/output_file.h"
#include "files/paths.h"

// The stubs, embedded at build time; a size of 0 means none was built.
extern const unsigned char kiv_linux_stub[];
extern const unsigned long kiv_linux_stub_size;
extern const unsigned char kiv_dos_stub[];
extern const unsigned long kiv_dos_stub_size;
extern const unsigned char kiv_windows_stub[];
extern const unsigned long kiv_windows_stub_size;
extern const unsigned char kiv_dos_windows_stub[];
extern const unsigned long kiv_dos_windows_stub_size;

namespace mksfx {

namespace {

// An input as the command line gives it: a file, with the member name it
// goes in under, or a list of files (@LIST, or standard input for -@).
struct Input {
    enum Kind { FILE, LIST, STDIN_LIST } kind = FILE;
    std::string path, name;
};

// A build as the command line asks for it.
struct BuildRequest {
    std::string out, stub_path, notice_path;
    int method = 6;
    Parse parse = Parse::NORMAL;
    bool dos = false, windows = false, quiet = false;
    unsigned threads = 0;  // 0: every core the process may use
    TimeRule times;
    std::vector<Input> inputs;
};

enum BuildOption { OUTPUT, METHOD, BEST, FAST, DOS, WINDOWS, STUB, NOTICE, QUIET, JOBS, MTIME, UTC, LOCAL, VERSION, STDIN_NAMES, AS };

const OptionDef kBuildOptions[] = {
    {OUTPUT, 'o', "output", "a file name"}, {METHOD, 'm', nullptr, "a method"},
    {BEST, 0, "best", nullptr},             {FAST, 0, "fast", nullptr},
    {DOS, 0, "dos", nullptr},               {WINDOWS, 0, "windows", nullptr},
    {STUB, 0, "stub", "a file name"},
    {NOTICE, 0, "notice", "a file name"},   {QUIET, 'q', "quiet", nullptr},
    {JOBS, 'j', "jobs", "a number of threads"}, {MTIME, 0, "mtime", "a date and time"},
    {UTC, 0, "utc", nullptr},               {LOCAL, 0, "local", nullptr},
    {VERSION, 0, "version", nullptr},
    {STDIN_NAMES, '@', nullptr, nullptr},   {AS, 0, "as", "a member name"},
};

// The options as given, to tell a repeat from a conflict, and what waits
// for the words after it.
struct Given {
    bool best = false, fast = false, utc = false, local = false, have_mtime = false, stdin_names = false,
         have_as = false;
    std::string method, jobs, mtime, as;
};

// An option that names a file may come once. 0, or the exit code.
int once(std::string* v, const Scanned& w) {
    std::string what = option_shown(*w.option);
    if (!v->empty()) return usage_error(what + " given twice");
    if (w.value.empty()) return usage_error(what + " needs a file name, not an empty one");
    *v = w.value;
    return 0;
}

// An option with a setting may come again with the same one.
int setting(std::string* v, bool* seen, const Scanned& w) {
    std::string what = option_shown(*w.option);
    if (*seen && *v != w.value)
        return usage_error("conflicting options " + what + " " + printable_name(*v) + " and " + what + " " +
                           printable_name(w.value));
    *v = w.value;
    *seen = true;
    return 0;
}

// A number of threads: digits, not all zeros; more than the compressor
// runs on count as its most. 0 when it is none.
unsigned thread_number(const std::string& n) {
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return 0;
    unsigned value = 0;
    for (char c : n) value = std::min<unsigned>(value * 10 + static_cast<unsigned>(c - '0'), MAX_THREADS);
    return value;
}

// A file or list among the words; --as names the file that follows it.
int add_operand(BuildRequest& r, Given& g, const Scanned& w) {
    Input in;
    in.path = w.value;
    if (!w.after_options_end && w.value.size() > 1 && w.value[0] == '@') {
        if (g.have_as) return usage_error("--as " + printable_name(g.as) + " names a file, not a list (" +
                                          printable_name(w.value) + ")");
        in.kind = Input::LIST;
        in.path = w.value.substr(1);
    } else {
        in.name = g.have_as ? g.as : base_name(w.value);
        g.have_as = false;
    }
    r.inputs.push_back(in);
    return 0;
}

// One option of the words: 0 to go on, -1 when the run ends well here
// (--version printed), or the exit code of a usage error (2).
int apply_option(BuildRequest& r, Given& g, const Scanned& w) {
    bool seen;
    switch (w.option->id) {
    case OUTPUT: return once(&r.out, w);
    case STUB: return once(&r.stub_path, w);
    case NOTICE: return once(&r.notice_path, w);
    case METHOD:
        if (w.value != "0" && w.value != "4" && w.value != "5" && w.value != "6")
            return usage_error("unknown method '" + printable_name(w.value) + "' (0, 4, 5 or 6)");
        seen = !g.method.empty();
        r.method = w.value[0] - '0';
        return setting(&g.method, &seen, w);
    case JOBS:
        r.threads = thread_number(w.value);
        if (r.threads == 0)
            return usage_error("-j takes a number of threads from 1 up (more than " + std::to_string(MAX_THREADS) +
                               " run as " + std::to_string(MAX_THREADS) + "), not '" + printable_name(w.value) + "'");
        seen = !g.jobs.empty();
        return setting(&g.jobs, &seen, w);
    case MTIME: return setting(&g.mtime, &g.have_mtime, w);
    case AS:
        if (g.have_as) return usage_error("--as " + printable_name(g.as) + " and --as " + printable_name(w.value) +
                                          " for one file");
        g.have_as = true;
        g.as = w.value;
        return 0;
    case STDIN_NAMES:
        if (g.stdin_names) return usage_error("-@ given twice (standard input is read once)");
        if (g.have_as) return usage_error("--as " + printable_name(g.as) + " names a file, not a list (-@)");
        g.stdin_names = true;
        r.inputs.push_back({Input::STDIN_LIST, "-", ""});
        return 0;
    case BEST: g.best = true; return 0;
    case FAST: g.fast = true; return 0;
    case DOS: r.dos = true; return 0;
    case WINDOWS: r.windows = true; return 0;
    case UTC: g.utc = true; return 0;
    case LOCAL: g.local = true; return 0;
    case QUIET: r.quiet = true; return 0;
    case VERSION: std::printf("mksfx %s\n", KIV_VERSION); return -1;
    }
    return 0;
}

// What the options mean together, once all are read: conflicts, the
// output and inputs, --mtime, and SOURCE_DATE_EPOCH from the environment.
// 0, or the exit code of what was reported.
int settle(BuildRequest& r, const Given& g) {
    if (g.have_as) return usage_error("--as " + printable_name(g.as) + " needs a file after it");
    if (g.best && g.fast) return usage_error("conflicting options --best and --fast");
    if (g.utc && g.local) return usage_error("conflicting options --utc and --local");
    if (r.method == 0 && (g.best || g.fast))
        return usage_error(std::string("conflicting options -m 0 and ") + (g.best ? "--best" : "--fast"));
    r.parse = g.best ? Parse::BEST : g.fast ? Parse::FAST : Parse::NORMAL;
    if (r.out.empty()) return usage_error("no output file (-o OUT)");
    if (r.inputs.empty() && r.notice_path.empty()) return usage_error("no files to add");
    if (g.have_mtime && !parse_mtime(g.mtime, false, &r.times.fixed_time, &r.times.fixed_date))
        return usage_error("invalid --mtime '" + printable_name(g.mtime) + "' (@SECONDS, or YYYY-MM-DD[THH:MM[:SS]])");
    // An empty value counts as none, as `SOURCE_DATE_EPOCH= mksfx ...` means.
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        r.times.clamp = true;
        if (!parse_source_date_epoch(epoch, &r.times.clamp_to))
            return fail("SOURCE_DATE_EPOCH: invalid value '" + printable_name(epoch) +
                        "' (a number of seconds since 1970-01-01 00:00:00 UTC)");
    }
    // A reproducible build (SOURCE_DATE_EPOCH set) dates its members in
    // UTC, so that its bytes do not depend on the zone it runs in; --local
    // keeps local time for it.
    r.times.utc = g.utc || (r.times.clamp && !g.local);
    if (g.have_mtime) {
        r.times.fixed = true;
        parse_mtime(g.mtime, r.times.utc, &r.times.fixed_time, &r.times.fixed_date);
    }
    return 0;
}

// Reads the command line of a build into *request. False when the run
// ends here, with *exit_code: 0 after --help or --version, 2 after a
// usage error, 1 after a bad SOURCE_DATE_EPOCH, each reported. Options
// that contradict each other are usage errors rather than one of them
// winning unseen.
bool read_command_line(const std::vector<std::string>& args, BuildRequest* request, int* exit_code) {
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        *exit_code = 2;
        return false;
    }
    const CommandDef command{"", kBuildOptions, std::size(kBuildOptions), kUsage};
    std::vector<Scanned> words;
    *exit_code = scan_options(args, command, &words);
    if (*exit_code >= 0) return false;
    Given given;
    for (const Scanned& w : words) {
        int code = w.option ? apply_option(*request, given, w) : add_operand(*request, given, w);
        if (code != 0) {
            *exit_code = code < 0 ? 0 : code;
            return false;
        }
    }
    *exit_code = settle(*request, given);
    return *exit_code == 0;
}

// Checks a stub as `mksfx test` checks the stub of a self-extracting
// file, and that nothing follows it (check_stub). *dos: an MS-DOS stub;
// *windows: a Windows one (both: a file for both).
// False, with *error "SHOWN: not a stub (why)", when it fails.
bool usable_stub(const Bytes& stub, const std::string& shown, bool* dos, bool* windows, std::string* error) {
    StubReading reading;
    std::string why;
    bool ok = check_stub(ByteSource::of(stub), true, &reading, &why);
    *dos = reading.dos;
    *windows = reading.windows;
    if (ok) return true;
    *error = shown + ": not a stub (" + why + ")";
    return false;
}

// The kind of stub the request asks for (with --stub, the one its header
// shows), and the stub itself when it comes from a file, checked as a
// stub. Returns 0, or the exit code of a failure or a conflict with --dos
// or --windows, which has been reported.
int stub_kind(const BuildRequest& r, Bytes* stub, bool* dos, bool* windows) {
    *dos = r.dos;
    *windows = r.windows;
    if (r.stub_path.empty()) return 0;
    struct stat st;
    std::string error;
    if (!read_whole(r.stub_path, stub, &st, &error)) return fail(error);
    bool mz = false, pe = false;
    if (!usable_stub(*stub, printable_name(r.stub_path), &mz, &pe, &error)) return fail(error);
    auto kind = [&] {
        return std::string(mz && pe ? " (an MS-DOS and Windows stub)" : mz ? " (an MS-DOS stub)"
                           : pe ? " (a Windows stub)" : " (an ELF stub, for Linux)");
    };
    if (r.dos && !mz)
        return usage_error("conflicting options --dos and --stub " + printable_name(r.stub_path) + kind());
    if (r.windows && !pe)
        return usage_error("conflicting options --windows and --stub " + printable_name(r.stub_path) + kind());
    *dos = mz;
    *windows = pe;
    return 0;
}

// The built-in stub of the host when no --stub was given, checked as a
// given one is. False, with *error set, when there is none or it fails.
bool load_stub(const BuildRequest& r, bool dos, bool windows, Bytes* stub, std::string* error) {
    if (!r.stub_path.empty()) return true;
    const unsigned char* bytes = dos && windows ? kiv_dos_windows_stub : dos ? kiv_dos_stub
                                 : windows ? kiv_windows_stub : kiv_linux_stub;
    unsigned long size = dos && windows ? kiv_dos_windows_stub_size : dos ? kiv_dos_stub_size
                         : windows ? kiv_windows_stub_size : kiv_linux_stub_size;
    if (size == 0) {
        *error = std::string("this mksfx was built without the ") +
                 (dos && windows ? "MS-DOS and Windows" : dos ? "MS-DOS" : windows ? "Windows" : "Linux") +
                 " stub; give one with --stub";
        return false;
    }
    stub->assign(bytes, bytes + size);
    bool mz, pe;
    return usable_stub(*stub, "built-in stub", &mz, &pe, error);
}

// Whether two paths name one file: the same file when both exist (device
// and inode), the same path once "." and repeated slashes are taken out.
bool same_file(const std::string& a, const struct stat* a_status, const std::string& b) {
    struct stat st;
    if (a_status && ::stat(b.c_str(), &st) == 0)
        return st.st_dev == a_status->st_dev && st.st_ino == a_status->st_ino;
    std::error_code ec;
    auto normal = [&ec](const std::string& p) { return std::filesystem::absolute(p, ec).lexically_normal(); };
    return normal(a) == normal(b);
}

// Where the output is to be made: a path that names a directory ("new/",
// "x/.") or lies in a directory that is not there is refused before any
// input is read, as what stands at the path is (output_may_replace).
// "" when the output can be made there, else why not.
std::string output_place_problem(const std::string& out) {
    std::string base = base_name(out);
    if (out.back() == '/' || base == "." || base == "..") return printable_name(out) + ": names a directory, not a file";
    std::string dir = dir_name(out);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT)
        return printable_name(out) + ": cannot be made: its directory " + printable_name(dir) + " does not exist";
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return printable_name(out) + ": cannot be made: " + printable_name(dir) + ": " + std::strerror(errno);
    return "";
}

// The lines of one list as they come, each taken as soon as it ends (its
// LF or CR LF ending taken off; an empty line skipped) and one that no
// path could be refused as soon as it shows: a zero byte, or longer than
// a path can be. A list that never ends a line (/dev/zero, one endless
// line) fails so, in bounded memory.
struct ListLines {
    std::string shown;  // the list as messages name it
    std::vector<Input>* files = nullptr;
    std::string line;
    size_t number = 1;

    bool bad(const char* why, std::string* error) const {
        *error = shown + ": line " + std::to_string(number) + " " + why;
        return false;
    }
    bool end_line(std::string* error) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= PATH_MAX) return bad("is longer than a path can be", error);
        if (!line.empty()) files->push_back({Input::FILE, line, base_name(line)});
        line.clear();
        ++number;
        return true;
    }
    bool add(const char* bytes, size_t count, std::string* error) {
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i] == '\n' && !end_line(error)) return false;
            if (bytes[i] == '\n') continue;
            if (bytes[i] == '\0') return bad("holds a zero byte", error);
            line += bytes[i];
            if (line.size() > PATH_MAX) return bad("is longer than a path can be", error);
        }
        return true;
    }
};

// One list of input paths, a line each (ListLines), from the file
// list.path or standard input, onto *files in order. The list is read as
// it comes, from a pipe too (@<(find ...)). False, with *error, when it
// cannot be read or a line is refused.
bool read_list(const Input& list, std::vector<Input>* files, std::string* error) {
    const bool from_stdin = list.kind == Input::STDIN_LIST;
    ListLines lines;
    lines.shown = from_stdin ? "standard input" : printable_name(list.path);
    lines.files = files;
    int fd = from_stdin ? STDIN_FILENO : ::open(list.path.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[65536];
    ssize_t got = fd < 0 ? -1 : 0;
    bool taken = true;
    while (fd >= 0 && taken && ((got = ::read(fd, buf, sizeof buf)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0) taken = lines.add(buf, static_cast<size_t>(got), error);
    int saved = errno;
    if (fd >= 0 && !from_stdin) ::close(fd);
    if (!taken) return false;
    if (got < 0) {
        *error = lines.shown + ": cannot read the list of files: " + std::strerror(saved);
        return false;
    }
    return lines.line.empty() || lines.end_line(error);
}

// The files to build from: the inputs with their lists read, less the
// output file itself (`mksfx -o A.SFX *` run again: the file it is about
// to replace) and directories (the format holds files alone), each
// skipped with a note. 0, or the exit code of what was reported.
int gather_inputs(const BuildRequest& r, const struct stat* out_status, std::vector<Input>* inputs) {
    std::vector<Input> files;
    std::string error;
    for (const Input& in : r.inputs)
        if (in.kind == Input::FILE) files.push_back(in);
        else if (!read_list(in, &files, &error)) return fail(error);
    bool only_the_output = true;
    for (const Input& in : files) {
        struct stat st;
        if (same_file(r.out, out_status, in.path)) {
            std::fprintf(stderr, "mksfx: %s: skipped: it is the output file\n", printable_name(in.path).c_str());
        } else if (::stat(in.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string files = printable_name(in.path);
            while (files.size() > 1 && files.back() == '/') files.pop_back();
            files += files.back() == '/' ? "*" : "/*";
            std::fprintf(stderr, "mksfx: %s: is a directory, skipped (give its files, e.g. %s)\n",
                         printable_name(in.path).c_str(), files.c_str());
            only_the_output = false;
        } else {
            inputs->push_back(in);
        }
    }
    if (!inputs->empty() || !r.notice_path.empty()) return 0;
    return fail(only_the_output && !files.empty() ? "no files to add but the output file itself" : "no files to add");
}

// Names the extractor would refuse, and two inputs under one name: the
// second would ask to overwrite the first, or replace it. MS-DOS and
// Windows take names in either case for the same file. One file given
// twice under one name is said to be so. 0, or the exit code of what was
// reported.
int check_names(const std::vector<Input>& inputs, bool dos, bool windows) {
    std::map<std::string, const Input*> taken;
    for (const Input& in : inputs) {
        std::string problem = member_name_problem(in.name, dos, windows);
        if (!problem.empty()) return fail(printable_name(in.path) + ": " + problem);
        std::string key = in.name;
        if (dos || windows)
            for (char& c : key) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        auto [at, fresh] = taken.emplace(key, &in);
        if (fresh) continue;
        const std::string& first = at->second->path;
        struct stat st;
        bool first_exists = ::stat(first.c_str(), &st) == 0;
        if (same_file(first, first_exists ? &st : nullptr, in.path))
            return fail(printable_name(in.path) + ": given twice" +
                        (first == in.path ? "" : " (first as " + printable_name(first) + ")"));
        return fail(printable_name(in.path) + ": the member name " + printable_name(in.name) + " is taken by " +
                    printable_name(first) +
                    (dos ? " (MS-DOS names ignore case)" : windows ? " (Windows names ignore case)" : ""));
    }
    return 0;
}

// Whether MS-DOS runs a file of this name as a program: .EXE, or .COM
// (whose MZ header MS-DOS heeds all the same).
bool dos_runs(const std::string& name) {
    std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    for (char& c : ext) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return ext == ".EXE" || ext == ".COM";
}

// The checks of a build, made before anything is read but the stub and
// the lists of files, and before anything is written: what stands at OUT
// and its directory, the stub and its kind (*stub, *dos), the output's
// name and what its name field holds (*field), the files to build from
// (*inputs, gather_inputs), each of whose names the extractor must be able
// to create, with no two of them the same. Returns 0, or the exit code of
// what was reported.
int check_build(const BuildRequest& r, Bytes* stub, std::string* field, std::vector<Input>* inputs) {
    // Only a regular file at OUT, or nothing, is replaced: a device, a FIFO
    // or a link there is refused before a byte of any input is read.
    bool out_exists;
    std::string error;
    if (!output_may_replace(r.out, &out_exists, &error)) return fail(error);
    std::string problem = output_place_problem(r.out);
    if (!problem.empty()) return fail(problem);
    bool dos, windows;
    if (int code = stub_kind(r, stub, &dos, &windows)) return code;
    std::string out_name = base_name(r.out);
    problem = name_field_problem(out_name, dos);
    if (!problem.empty()) return fail(printable_name(r.out) + ": " + problem);
    *field = name_field_text(out_name);

    // The output as the notice is refused.
    struct stat out_status;
    out_exists = out_exists && ::stat(r.out.c_str(), &out_status) == 0;
    if (!r.notice_path.empty() && same_file(r.out, out_exists ? &out_status : nullptr, r.notice_path))
        return fail(printable_name(r.notice_path) + ": the notice is the output file");
    if (int code = gather_inputs(r, out_exists ? &out_status : nullptr, inputs)) return code;
    if (int code = check_names(*inputs, dos, windows)) return code;
    if (!load_stub(r, dos, windows, stub, &error)) return fail(error);
    if ((dos || windows) && !dos_runs(out_name))
        std::fprintf(stderr, "mksfx: warning: %s: %s runs a program only under a name ending in .EXE or .COM\n",
                     printable_name(r.out).c_str(), dos ? "MS-DOS" : "Windows");
    return 0;
}

// How far ahead of the member being written the next ones are made: up to
// eight members of 32 MB together (the first of them whatever its size).
enum : size_t { MEMBERS_AHEAD = 8, AHEAD_BYTES = 32u << 20 };

// Makes the self-extracting file the request asks for; returns the exit
// code.
int build(const BuildRequest& r) {
    Bytes stub;
    std::string out_name;       // what the stub's name field holds
    std::vector<Input> inputs;  // the files, less the output file
    if (int code = check_build(r, &stub, &out_name, &inputs)) return code;
    std::string error;

    // The notice goes first, so that it is shown before anything is written.
    std::vector<Input> all;
    if (!r.notice_path.empty()) all.push_back({Input::FILE, r.notice_path, notice_name()});
    all.insert(all.end(), inputs.begin(), inputs.end());

    // Every input is checked before the output is made: a FIFO, a device,
    // a directory or a file too large is refused with nothing written.
    std::vector<uint64_t> sizes;
    for (const Input& in : all) {
        InputFile file;
        if (!file.open(in.path, &error)) return fail(error);
        sizes.push_back(file.size());
    }
    if (!set_name_field(stub, out_name)) return fail(printable_name(r.out) + ": the name does not fit the stub's name field");

    OutputFile out;
    if (!out.create(r.out, &error) || !out.write(stub.data(), stub.size(), &error)) return fail(error);
    const bool progress_line = !r.quiet && ::isatty(2);
    ProgressLine progress;
    std::vector<MemberHeader> headers(all.size());
    auto make = [&](size_t i, ByteSink* sink, const std::atomic<bool>& turn, std::string* failure) {
        InputFile file;
        if (!file.open(all[i].path, failure)) return false;
        uint16_t time, date;
        member_time(static_cast<long long>(file.status().st_mtime), r.times, &time, &date);
        CompressOptions options;
        options.parse = r.parse;
        options.threads = r.threads;
        // Shown from the member's turn on, while it alone is written.
        if (progress_line && file.size() >= (4u << 20))
            options.progress = [&progress, &turn](size_t done) {
                if (turn) progress.show(done);
            };
        return write_member(all[i].name, time, date, file.size(), r.method, options, &file, sink, &headers[i],
                            failure);
    };
    // The default parse on more than one thread makes the next members
    // while one is written, so that its threads need not wait between
    // members; --fast and --best spread their own parses, one member at a
    // time.
    const bool ahead = r.method != 0 && r.parse == Parse::NORMAL && thread_count(r.threads) > 1;
    MemberQueue queue(sizes, ahead ? size_t(MEMBERS_AHEAD) : 0, AHEAD_BYTES, make);
    std::string report;  // printed once the file is written
    for (size_t i = 0; i < all.size(); ++i) {
        progress.start("mksfx: " + printable_name(all[i].name), sizes[i]);
        bool written = queue.take(i, &out, &error);
        progress.clear();
        if (!written) return fail(error);
        const MemberHeader& h = headers[i];
        char line[1200];
        std::snprintf(line, sizeof line, "%-12s %s %10u -> %10u\n", printable_name(h.name).c_str(), h.method_id.c_str(),
                      h.original_size, h.packed_size);
        report += line;
    }
    const uint8_t end_of_archive = 0;
    if (!out.write(&end_of_archive, 1, &error)) return fail(error);
    const uint64_t size = out.size();
    if (!out.commit(&error)) return fail(error);
    if (!r.quiet) std::printf("%s%s: %llu bytes\n", report.c_str(), printable_name(r.out).c_str(), static_cast<unsigned long long>(size));
    return 0;
}

}  // namespace

int run_build(const std::vector<std::string>& args) {
    BuildRequest request;
    int exit_code = 0;
    if (!read_command_line(args, &request, &exit_code)) return exit_code;
    return build(request);
}

}  // namespace mksfx
