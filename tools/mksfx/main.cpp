// mksfx: makes self-extracting files, lists them and tests them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compress.h"
#include "executable.h"
#include "member_format.h"
#include "sfx.h"
#include "verify.h"

// The stubs, embedded at build time; a size of 0 means none was built.
extern const unsigned char kiv_linux_stub[];
extern const unsigned long kiv_linux_stub_size;
extern const unsigned char kiv_dos_stub[];
extern const unsigned long kiv_dos_stub_size;

using namespace mksfx;

namespace {

const char* const kUsage =
    "Usage: mksfx [options] -o OUT FILE...\n"
    "       mksfx list SFX\n"
    "       mksfx test [-q] SFX\n"
    "\n"
    "Makes OUT, a self-extracting file that extracts each FILE (under its base\n"
    "name, with its date and time) into the current directory when it is run.\n"
    "\n"
    "Options:\n"
    "  -o OUT         the file to write; its base name must be an 8.3 name\n"
    "  -m METHOD      6 (the default: 64 KB window), 5 or 4 (8 KB window),\n"
    "                 0 (store); a file that does not shrink is stored\n"
    "  --best         slower, smaller: the parse refined over each block\n"
    "  --fast         faster, larger: lazy matching\n"
    "  --dos          an MS-DOS executable (member names must be 8.3 names)\n"
    "  --stub FILE    use the stub in FILE instead of the built-in one\n"
    "  --notice FILE  show FILE's text before anything is extracted, and ask\n"
    "                 whether to go on\n"
    "  -q             quiet: no report of the members\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "list prints each member's name, method, sizes, ratio, date and time.\n"
    "test decodes every member in memory and checks its CRC.\n";

std::string base_name(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "" : "/";
    size_t start = path.rfind('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::string dir_name(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "mksfx: %s\n", message.c_str());
    return 1;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "mksfx: %s\nTry 'mksfx --help' for more information.\n", message.c_str());
    return 2;
}

// Reads a whole file. false, with *error "PATH: reason", when it cannot.
bool read_whole(const std::string& path, Bytes* data, struct stat* st, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        *error = path + ": " + (S_ISDIR(st->st_mode) ? "is a directory" : "not a regular file");
        ::close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(st->st_size) > 0xFFFFFFFFull) {
        *error = path + ": too large (sizes are kept in 32 bits)";
        ::close(fd);
        return false;
    }
    data->resize(static_cast<size_t>(st->st_size));
    size_t got = 0;
    while (got < data->size()) {
        ssize_t n = ::read(fd, data->data() + got, data->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = path + ": " + (n < 0 ? std::strerror(errno) : "changed size while being read");
            ::close(fd);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

// The temporary file that becomes OUT; removed if a signal ends the run.
volatile sig_atomic_t have_temp = 0;
char temp_path[4096];

void remove_temp_and_die(int sig) {
    if (have_temp) ::unlink(temp_path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Writes data to a temporary file beside path, makes it executable (0755
// less the umask) and renames it into place, so that path is either the
// whole new file or untouched.
bool write_atomically(const std::string& path, const Bytes& data, std::string* error) {
    std::string pattern = dir_name(path) + "/." + base_name(path) + ".XXXXXX";
    if (pattern.size() >= sizeof temp_path) {
        *error = path + ": path too long";
        return false;
    }
    std::memcpy(temp_path, pattern.c_str(), pattern.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, remove_temp_and_die);
    int fd = ::mkstemp(temp_path);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    have_temp = 1;
    auto give_up = [&](const char* what) {
        *error = path + ": " + what + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp_path);
        have_temp = 0;
        return false;
    };
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return give_up("write");
        done += static_cast<size_t>(n);
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0755 & ~mask) != 0) return give_up("chmod");
    if (::close(fd) != 0) {
        fd = -1;
        *error = path + ": " + std::strerror(errno);
        ::unlink(temp_path);
        have_temp = 0;
        return false;
    }
    if (::rename(temp_path, path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        ::unlink(temp_path);
        have_temp = 0;
        return false;
    }
    have_temp = 0;
    return true;
}

// Reads an SFX and its members, for list and test.
bool open_sfx(const std::string& path, Bytes* file, std::vector<MemberInfo>* members, std::string* error) {
    struct stat st;
    if (!read_whole(path, file, &st, error)) return false;
    long offset = stub_size(*file);
    if (offset < 0) {
        *error = path + ": not a self-extracting file (no MS-DOS or ELF executable header)";
        return false;
    }
    std::string why;
    if (!read_members(*file, static_cast<size_t>(offset), members, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

int run_list(const std::string& path) {
    Bytes file;
    std::vector<MemberInfo> members;
    std::string error;
    if (!open_sfx(path, &file, &members, &error)) return fail(error);
    std::fputs(listing(members).c_str(), stdout);
    return 0;
}

int run_test(const std::string& path, bool quiet) {
    Bytes file;
    std::vector<MemberInfo> members;
    std::string error;
    if (!open_sfx(path, &file, &members, &error)) return fail(error);
    for (const MemberInfo& m : members) {
        std::string problem = test_member(file, m);
        if (!problem.empty()) return fail(path + ": " + m.header.name + ": " + problem);
        if (!quiet) std::printf("%-12s OK\n", m.header.name.c_str());
    }
    if (!quiet) std::printf("%s: %zu member%s OK\n", path.c_str(), members.size(), members.size() == 1 ? "" : "s");
    return 0;
}

struct Input {
    std::string path, name;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "list" || args[0] == "test")) {
        bool quiet = args.size() == 3 && args[1] == "-q";
        if (args.size() != 2 + quiet) return usage_error(args[0] + " takes one file");
        return args[0] == "list" ? run_list(args.back()) : run_test(args.back(), quiet);
    }

    std::string out, stub_path, notice_path;
    int method = 6;
    Parse parse = Parse::NORMAL;
    bool dos = false, quiet = false;
    std::vector<Input> inputs;
    bool options_end = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* v) {
            if (i + 1 >= args.size()) return false;
            *v = args[++i];
            return true;
        };
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            inputs.push_back({a, base_name(a)});
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("mksfx 1.0.0\n");
            return 0;
        } else if (a == "-o") {
            if (!value(&out)) return usage_error("-o needs a file name");
        } else if (a == "-m" || (a.size() == 3 && a.compare(0, 2, "-m") == 0)) {
            std::string m = a.size() == 3 ? a.substr(2) : "";
            if (m.empty() && !value(&m)) return usage_error("-m needs a method");
            if (m != "0" && m != "4" && m != "5" && m != "6") return usage_error("unknown method '" + m + "' (0, 4, 5 or 6)");
            method = m[0] - '0';
        } else if (a == "--best") {
            parse = Parse::BEST;
        } else if (a == "--fast") {
            if (parse != Parse::BEST) parse = Parse::FAST;  // --best wins, in either order
        } else if (a == "--dos") {
            dos = true;
        } else if (a == "--stub") {
            if (!value(&stub_path)) return usage_error("--stub needs a file name");
        } else if (a == "--notice") {
            if (!value(&notice_path)) return usage_error("--notice needs a file name");
        } else if (a == "-q") {
            quiet = true;
        } else {
            return usage_error("unknown option '" + a + "'");
        }
    }
    if (out.empty()) return usage_error("no output file (-o OUT)");
    if (inputs.empty() && notice_path.empty()) return usage_error("no files to add");

    std::string out_name = base_name(out);
    std::string problem = name_field_problem(out_name, dos);
    if (!problem.empty()) return fail(out + ": " + problem);
    for (const Input& in : inputs) {
        problem = member_name_problem(in.name, dos);
        if (!problem.empty()) return fail(in.path + ": " + problem);
    }

    Bytes stub;
    std::string error;
    if (!stub_path.empty()) {
        struct stat st;
        if (!read_whole(stub_path, &stub, &st, &error)) return fail(error);
    } else if (dos) {
        if (kiv_dos_stub_size == 0) return fail("this mksfx was built without the MS-DOS stub; give one with --stub");
        stub.assign(kiv_dos_stub, kiv_dos_stub + kiv_dos_stub_size);
    } else {
        if (kiv_linux_stub_size == 0) return fail("this mksfx was built without the Linux stub; give one with --stub");
        stub.assign(kiv_linux_stub, kiv_linux_stub + kiv_linux_stub_size);
    }
    if (find_name_field(stub) < 0) return fail((stub_path.empty() ? "built-in stub" : stub_path) + ": no name field");

    // The notice goes first, so that it is shown before anything is written.
    std::vector<Input> all;
    if (!notice_path.empty()) all.push_back({notice_path, notice_name()});
    all.insert(all.end(), inputs.begin(), inputs.end());

    bool progress_line = !quiet && ::isatty(2);
    std::vector<Member> members;
    std::string report;  // printed once the file is written
    for (const Input& in : all) {
        Bytes content;
        struct stat st;
        if (!read_whole(in.path, &content, &st, &error)) return fail(error);
        uint16_t time, date;
        dos_time_date(static_cast<long long>(st.st_mtime), &time, &date);
        CompressOptions options;
        options.parse = parse;
        if (progress_line && content.size() >= (4u << 20)) {
            size_t total = content.size();
            std::string name = in.name;
            options.progress = [total, name](size_t done) {
                std::fprintf(stderr, "\rmksfx: %s %3u%%", name.c_str(), static_cast<unsigned>(done * 100 / total));
                std::fflush(stderr);
            };
        }
        members.push_back(make_member(in.name, content, time, date, method, options));
        if (options.progress) std::fprintf(stderr, "\r\033[K");
        const MemberHeader& h = members.back().header;
        char line[400];
        std::snprintf(line, sizeof line, "%-12s %s %10u -> %10u\n", h.name.c_str(), h.method_id.c_str(),
                      h.original_size, h.packed_size);
        report += line;
    }

    Bytes file;
    if (!assemble(stub, out_name, members, &file, &error)) return fail(out + ": " + error);
    if (!write_atomically(out, file, &error)) return fail(error);
    if (!quiet) std::printf("%s%s: %zu bytes\n", report.c_str(), out.c_str(), file.size());
    return 0;
}
