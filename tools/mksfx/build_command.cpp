// A build: the command line read into a request, the stub chosen, and the
// self-extracting file made from the inputs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "compress.h"
#include "executable.h"
#include "files.h"
#include "member_format.h"
#include "sfx.h"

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
    std::vector<Input> inputs;
};

// Reads the command line of a build into *request. False when the run ends
// here, with *exit_code: 0 after --help or --version, 2 after a usage
// error, which has been reported.
bool read_command_line(const std::vector<std::string>& args, BuildRequest* request, int* exit_code) {
    BuildRequest& r = *request;
    auto stop = [exit_code](int code) {
        *exit_code = code;
        return false;
    };
    bool options_end = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* v) {
            if (i + 1 >= args.size()) return false;
            *v = args[++i];
            return true;
        };
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            r.inputs.push_back({a, base_name(a)});
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return stop(0);
        } else if (a == "--version") {
            std::printf("mksfx 1.0.0\n");
            return stop(0);
        } else if (a == "-o") {
            if (!value(&r.out)) return stop(usage_error("-o needs a file name"));
        } else if (a == "-m" || (a.size() == 3 && a.compare(0, 2, "-m") == 0)) {
            std::string m = a.size() == 3 ? a.substr(2) : "";
            if (m.empty() && !value(&m)) return stop(usage_error("-m needs a method"));
            if (m != "0" && m != "4" && m != "5" && m != "6")
                return stop(usage_error("unknown method '" + m + "' (0, 4, 5 or 6)"));
            r.method = m[0] - '0';
        } else if (a == "--best") {
            r.parse = Parse::BEST;
        } else if (a == "--fast") {
            if (r.parse != Parse::BEST) r.parse = Parse::FAST;  // --best wins, in either order
        } else if (a == "--dos") {
            r.dos = true;
        } else if (a == "--stub") {
            if (!value(&r.stub_path)) return stop(usage_error("--stub needs a file name"));
        } else if (a == "--notice") {
            if (!value(&r.notice_path)) return stop(usage_error("--notice needs a file name"));
        } else if (a == "-q") {
            r.quiet = true;
        } else {
            return stop(usage_error("unknown option '" + a + "'"));
        }
    }
    if (r.out.empty()) return stop(usage_error("no output file (-o OUT)"));
    if (r.inputs.empty() && r.notice_path.empty()) return stop(usage_error("no files to add"));
    return true;
}

// The stub the request names, or the built-in one for its host. False,
// with *error set, when there is none or it has no name field.
bool load_stub(const BuildRequest& r, Bytes* stub, std::string* error) {
    if (!r.stub_path.empty()) {
        struct stat st;
        if (!read_whole(r.stub_path, stub, &st, error)) return false;
    } else if (r.dos) {
        if (kiv_dos_stub_size == 0) {
            *error = "this mksfx was built without the MS-DOS stub; give one with --stub";
            return false;
        }
        stub->assign(kiv_dos_stub, kiv_dos_stub + kiv_dos_stub_size);
    } else {
        if (kiv_linux_stub_size == 0) {
            *error = "this mksfx was built without the Linux stub; give one with --stub";
            return false;
        }
        stub->assign(kiv_linux_stub, kiv_linux_stub + kiv_linux_stub_size);
    }
    if (find_name_field(*stub) < 0) {
        *error = (r.stub_path.empty() ? "built-in stub" : r.stub_path) + ": no name field";
        return false;
    }
    return true;
}

// "mksfx: NAME  42%" on standard error while a large member is made,
// drawn again only when its figure changes: a redraw per chunk parsed
// would send thousands of lines to a slow terminal.
class ProgressLine {
public:
    ProgressLine(std::string name, uint64_t total) : name_(std::move(name)), total_(total) {}
    ~ProgressLine() { clear(); }
    void show(uint64_t done) {
        int percent = static_cast<int>(done * 100 / total_);
        if (percent == shown_) return;
        shown_ = percent;
        std::fprintf(stderr, "\rmksfx: %s %3d%%", name_.c_str(), percent);
        std::fflush(stderr);
    }
    // Clears the line, if it was drawn.
    void clear() {
        if (shown_ >= 0) std::fprintf(stderr, "\r\033[K");
        shown_ = -1;
    }

private:
    std::string name_;
    uint64_t total_;
    int shown_ = -1;
};

// Makes the self-extracting file the request asks for; returns the exit
// code.
int build(const BuildRequest& r) {
    std::string out_name = base_name(r.out);
    std::string problem = name_field_problem(out_name, r.dos);
    if (!problem.empty()) return fail(r.out + ": " + problem);
    for (const Input& in : r.inputs) {
        problem = member_name_problem(in.name, r.dos);
        if (!problem.empty()) return fail(in.path + ": " + problem);
    }

    Bytes stub;
    std::string error;
    if (!load_stub(r, &stub, &error)) return fail(error);

    // The notice goes first, so that it is shown before anything is written.
    std::vector<Input> all;
    if (!r.notice_path.empty()) all.push_back({r.notice_path, notice_name()});
    all.insert(all.end(), r.inputs.begin(), r.inputs.end());

    // Every input is checked before the output is made: a FIFO, a device,
    // a directory or a file too large is refused with nothing written.
    for (const Input& in : all) {
        InputFile file;
        if (!file.open(in.path, &error)) return fail(error);
    }
    if (!set_name_field(stub, out_name)) return fail(r.out + ": the name does not fit the stub's name field");

    OutputFile out;
    if (!out.create(r.out, &error) || !out.write(stub.data(), stub.size(), &error)) return fail(error);
    const bool progress_line = !r.quiet && ::isatty(2);
    std::string report;  // printed once the file is written
    for (const Input& in : all) {
        InputFile file;
        if (!file.open(in.path, &error)) return fail(error);
        const struct stat& st = file.status();
        uint16_t time, date;
        dos_time_date(static_cast<long long>(st.st_mtime), &time, &date);
        CompressOptions options;
        options.parse = r.parse;
        ProgressLine progress(printable_name(in.name), file.size());
        if (progress_line && file.size() >= (4u << 20))
            options.progress = [&progress](size_t done) { progress.show(done); };
        MemberHeader h;
        bool written = write_member(in.name, time, date, file.size(), r.method, options, &file, &out, &h, &error);
        progress.clear();
        if (!written) return fail(error);
        char line[400];
        std::snprintf(line, sizeof line, "%-12s %s %10u -> %10u\n", h.name.c_str(), h.method_id.c_str(),
                      h.original_size, h.packed_size);
        report += line;
    }
    const uint8_t end_of_archive = 0;
    if (!out.write(&end_of_archive, 1, &error)) return fail(error);
    const uint64_t size = out.size();
    if (!out.commit(&error)) return fail(error);
    if (!r.quiet) std::printf("%s%s: %llu bytes\n", report.c_str(), r.out.c_str(), static_cast<unsigned long long>(size));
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
