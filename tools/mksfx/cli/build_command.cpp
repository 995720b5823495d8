// A build: the command line read into a request, the stub chosen, and the
// self-extracting file made from the inputs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/member_header.h"
#include "archive/member_queue.h"
#include "archive/member_writer.h"
#include "archive/reader.h"
#include "cli/commands.h"
#include "cli/progress_line.h"
#include "compress/stream_compressor.h"
#include "files/files.h"

// The stubs, embedded at build time; a size of 0 means none was built.
extern const unsigned char kiv_linux_stub[];
extern const unsigned long kiv_linux_stub_size;
extern const unsigned char kiv_dos_stub[];
extern const unsigned long kiv_dos_stub_size;

namespace mksfx {

namespace {

struct Input {
    std::string path, name;
};

// A build as the command line asks for it.
struct BuildRequest {
    std::string out, stub_path, notice_path;
    int method = 6;
    Parse parse = Parse::NORMAL;
    bool dos = false, quiet = false;
    unsigned threads = 0;  // 0: every core the process may use
    TimeRule times;
    std::vector<Input> inputs;
};

// Reads the command line of a build into *request, and SOURCE_DATE_EPOCH
// from the environment. False when the run ends here, with *exit_code: 0
// after --help or --version, 2 after a usage error, 1 after a bad
// SOURCE_DATE_EPOCH, each reported. Options that contradict each other are
// usage errors rather than one of them winning unseen.
bool read_command_line(const std::vector<std::string>& args, BuildRequest* request, int* exit_code) {
    BuildRequest& r = *request;
    auto stop = [exit_code](int code) {
        *exit_code = code;
        return false;
    };
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return stop(2);
    }
    bool options_end = false, best = false, fast = false, have_mtime = false, utc = false, local = false;
    std::string method, jobs, mtime;  // as given, to tell a repeat from a conflict
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // "--name=value" is "--name value".
        std::string attached;
        bool has_attached = false;
        if (!options_end && a.compare(0, 2, "--") == 0 && a.find('=') != std::string::npos) {
            attached = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            has_attached = true;
        }
        auto value = [&](std::string* v) {
            if (has_attached) {
                *v = attached;
                has_attached = false;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            *v = args[++i];
            return true;
        };
        // An option that names a file may come once.
        auto once = [&](std::string* v, const char* what) {
            if (!v->empty()) return usage_error(std::string(what) + " given twice");
            if (!value(v)) return usage_error(std::string(what) + " needs a file name");
            if (v->empty()) return usage_error(std::string(what) + " needs a file name, not an empty one");
            return 0;
        };
        // An option with a setting may come again with the same one.
        auto setting = [&](std::string* v, const std::string& given, const char* what, bool* seen = nullptr) {
            if ((seen ? *seen : !v->empty()) && *v != given)
                return usage_error("conflicting options " + std::string(what) + " " + printable_name(*v) + " and " +
                                   what + " " + printable_name(given));
            *v = given;
            if (seen) *seen = true;
            return 0;
        };
        int code = 0;
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            r.inputs.push_back({args[i], base_name(args[i])});
            continue;
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return stop(0);
        } else if (a == "--version") {
            std::printf("mksfx %s\n", KIV_VERSION);
            return stop(0);
        } else if (a == "-o" || a == "--output") {
            code = once(&r.out, "-o");
        } else if (a == "-m" || (a.size() == 3 && a.compare(0, 2, "-m") == 0)) {
            std::string m = a.size() == 3 ? a.substr(2) : "";
            if (m.empty() && !value(&m)) return stop(usage_error("-m needs a method"));
            if (m != "0" && m != "4" && m != "5" && m != "6")
                return stop(usage_error("unknown method '" + m + "' (0, 4, 5 or 6)"));
            code = setting(&method, m, "-m");
            r.method = m[0] - '0';
        } else if (a == "-j" || a == "--jobs" || (a.size() > 2 && a.compare(0, 2, "-j") == 0)) {
            std::string n = a.size() > 2 && a[1] == 'j' ? a.substr(2) : "";
            if (n.empty() && !value(&n)) return stop(usage_error("-j needs a number of threads"));
            if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) == 0)
                return stop(usage_error("-j takes a number of threads from 1 to 9999, not '" + n + "'"));
            code = setting(&jobs, n, "-j");
            r.threads = static_cast<unsigned>(std::stoi(n));
        } else if (a == "--best") {
            best = true;
        } else if (a == "--fast") {
            fast = true;
        } else if (a == "--dos") {
            r.dos = true;
        } else if (a == "--stub") {
            code = once(&r.stub_path, "--stub");
        } else if (a == "--notice") {
            code = once(&r.notice_path, "--notice");
        } else if (a == "--mtime") {
            std::string when;
            if (!value(&when)) return stop(usage_error("--mtime needs a date and time"));
            code = setting(&mtime, when, "--mtime", &have_mtime);
        } else if (a == "--utc") {
            utc = true;
        } else if (a == "--local") {
            local = true;
        } else if (a == "-q" || a == "--quiet") {
            r.quiet = true;
        } else {
            return stop(usage_error("unknown option '" + printable_name(a) + "'"));
        }
        if (code != 0) return stop(code);
        if (has_attached) return stop(usage_error("option '" + printable_name(a) + "' takes no value"));
    }
    if (best && fast) return stop(usage_error("conflicting options --best and --fast"));
    if (utc && local) return stop(usage_error("conflicting options --utc and --local"));
    if (r.method == 0 && (best || fast))
        return stop(usage_error(std::string("conflicting options -m 0 and ") + (best ? "--best" : "--fast")));
    r.parse = best ? Parse::BEST : fast ? Parse::FAST : Parse::NORMAL;
    if (r.out.empty()) return stop(usage_error("no output file (-o OUT)"));
    if (r.inputs.empty() && r.notice_path.empty()) return stop(usage_error("no files to add"));
    if (have_mtime && !parse_mtime(mtime, false, &r.times.fixed_time, &r.times.fixed_date))
        return stop(usage_error("invalid --mtime '" + printable_name(mtime) + "' (@SECONDS, or YYYY-MM-DD[THH:MM[:SS]])"));
    // An empty value counts as none, as `SOURCE_DATE_EPOCH= mksfx ...` means.
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        r.times.clamp = true;
        if (!parse_source_date_epoch(epoch, &r.times.clamp_to))
            return stop(fail("SOURCE_DATE_EPOCH: invalid value '" + printable_name(epoch) +
                             "' (a number of seconds since 1970-01-01 00:00:00 UTC)"));
    }
    // A reproducible build (SOURCE_DATE_EPOCH set) dates its members in
    // UTC, so that its bytes do not depend on the zone it runs in; --local
    // keeps local time for it.
    r.times.utc = utc || (r.times.clamp && !local);
    if (have_mtime) {
        r.times.fixed = true;
        parse_mtime(mtime, r.times.utc, &r.times.fixed_time, &r.times.fixed_date);
    }
    return true;
}

// Checks a stub as `mksfx test` checks the stub of a self-extracting
// file, and that nothing follows it (check_stub). *dos: an MS-DOS stub.
// False, with *error "SHOWN: not a stub (why)", when it fails.
bool usable_stub(const Bytes& stub, const std::string& shown, bool* dos, std::string* error) {
    StubReading reading;
    std::string why;
    bool ok = check_stub(ByteSource::of(stub), true, &reading, &why);
    *dos = reading.dos;
    if (ok) return true;
    *error = shown + ": not a stub (" + why + ")";
    return false;
}

// The kind of stub the request asks for (with --stub, the one its header
// shows), and the stub itself when it comes from a file, checked as a
// stub. Returns 0, or the exit code of a failure or a conflict with --dos,
// which has been reported.
int stub_kind(const BuildRequest& r, Bytes* stub, bool* dos) {
    *dos = r.dos;
    if (r.stub_path.empty()) return 0;
    struct stat st;
    std::string error;
    if (!read_whole(r.stub_path, stub, &st, &error)) return fail(error);
    bool mz = false;
    if (!usable_stub(*stub, printable_name(r.stub_path), &mz, &error)) return fail(error);
    if (!mz && r.dos)
        return usage_error("conflicting options --dos and --stub " + printable_name(r.stub_path) +
                           " (an ELF stub, for Linux)");
    *dos = mz;
    return 0;
}

// The built-in stub of the host when no --stub was given, checked as a
// given one is. False, with *error set, when there is none or it fails.
bool load_stub(const BuildRequest& r, bool dos, Bytes* stub, std::string* error) {
    if (!r.stub_path.empty()) return true;
    const unsigned char* bytes = dos ? kiv_dos_stub : kiv_linux_stub;
    unsigned long size = dos ? kiv_dos_stub_size : kiv_linux_stub_size;
    if (size == 0) {
        *error = std::string("this mksfx was built without the ") + (dos ? "MS-DOS" : "Linux") +
                 " stub; give one with --stub";
        return false;
    }
    stub->assign(bytes, bytes + size);
    bool mz;
    return usable_stub(*stub, "built-in stub", &mz, error);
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

// The checks of a build, made before anything is read but the stub, and
// before anything is written: what stands at OUT, the stub and its kind
// (*stub, *dos), the output's name and what its name field holds
// (*field), the inputs less the output file itself (*inputs), each of
// whose names the extractor must be able to create, with no two of them
// the same. Returns 0, or the exit code of what was reported.
int check_build(const BuildRequest& r, Bytes* stub, std::string* field, std::vector<Input>* inputs) {
    // Only a regular file at OUT, or nothing, is replaced: a device, a FIFO
    // or a link there is refused before a byte of any input is read.
    bool out_exists;
    std::string error;
    if (!output_may_replace(r.out, &out_exists, &error)) return fail(error);
    bool dos;
    if (int code = stub_kind(r, stub, &dos)) return code;
    std::string out_name = base_name(r.out);
    std::string problem = name_field_problem(out_name, dos);
    if (!problem.empty()) return fail(printable_name(r.out) + ": " + problem);
    *field = name_field_text(out_name);

    // The output among the inputs (`mksfx -o A.SFX *` run again) is left
    // out, as the file it is about to replace; as the notice it is refused.
    struct stat out_status;
    out_exists = out_exists && ::stat(r.out.c_str(), &out_status) == 0;
    if (!r.notice_path.empty() && same_file(r.out, out_exists ? &out_status : nullptr, r.notice_path))
        return fail(printable_name(r.notice_path) + ": the notice is the output file");
    inputs->clear();
    for (const Input& in : r.inputs) {
        if (same_file(r.out, out_exists ? &out_status : nullptr, in.path))
            std::fprintf(stderr, "mksfx: %s: skipped: it is the output file\n", printable_name(in.path).c_str());
        else
            inputs->push_back(in);
    }
    if (inputs->empty() && r.notice_path.empty()) return fail("no files to add but the output file itself");

    // Names the extractor would refuse, and two inputs under one name: the
    // second would ask to overwrite the first, or replace it. MS-DOS
    // takes names in either case for the same file.
    std::map<std::string, const Input*> taken;
    for (const Input& in : *inputs) {
        problem = member_name_problem(in.name, dos);
        if (!problem.empty()) return fail(printable_name(in.path) + ": " + problem);
        std::string key = in.name;
        if (dos)
            for (char& c : key) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        auto [at, fresh] = taken.emplace(key, &in);
        if (!fresh)
            return fail(printable_name(in.path) + ": the member name " + printable_name(in.name) + " is taken by " +
                        printable_name(at->second->path) + (dos ? " (MS-DOS names ignore case)" : ""));
    }

    if (!load_stub(r, dos, stub, &error)) return fail(error);
    return 0;
}

// How far ahead of the member being written the next ones are made: up to
// three members of 24 MB together (the first of them whatever its size).
enum : size_t { MEMBERS_AHEAD = 3, AHEAD_BYTES = 24u << 20 };

// Makes the self-extracting file the request asks for; returns the exit
// code.
int build(const BuildRequest& r) {
    Bytes stub;
    std::string out_name;       // what the stub's name field holds
    std::vector<Input> inputs;  // less the output file
    if (int code = check_build(r, &stub, &out_name, &inputs)) return code;
    std::string error;

    // The notice goes first, so that it is shown before anything is written.
    std::vector<Input> all;
    if (!r.notice_path.empty()) all.push_back({r.notice_path, notice_name()});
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
