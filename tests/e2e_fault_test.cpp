// Faults, end to end, on the Linux stub: members that fail (a wrong CRC,
// broken data, an archive cut short, a full disk, a signal), something other
// than a plain file under a member's name, hard links, and names made to
// reach the terminal. Every case checks the console, the exit code and the
// whole directory afterwards: exactly the entries expected, with their bytes,
// modes and times, and no temporary file left. A file that was there before
// a failed member is still there, unchanged.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"
#include "archive/crc16.h"
#include "e2e_sandbox.h"
#include "process.h"
#include "streams.h"

namespace {

using namespace e2e;
using fixture::archive;
using fixture::bytes;
using fixture::noise;
using fixture::stored;
using fixture::with_crc;

// What a directory holds, entry by entry. Regular files carry their bytes,
// permission bits and whether they have the members' time; everything else
// only its kind.
enum Kind : char { REGULAR = 'f', DIRECTORY = 'd', FIFO = 'p', SOCKET = 's', DEVICE = 'c', SYMLINK = 'l',
                   // before a run: a hard link to a file of these bytes outside the directory
                   LINK_OUT = 'h' };

struct Entry {
    std::string name;
    Bytes data;
    char kind = REGULAR;
    int mode = 0644;
    bool dated = false;  // after a run: has the member's time; otherwise still kOldTime
};

constexpr time_t kOldTime = 981173106;  // 2001-02-03, the time of every file put there before

Entry file(const std::string& name, const Bytes& data, int mode = 0644) { return {name, data, REGULAR, mode, false}; }
Entry extracted(const std::string& name, const Bytes& data, int mode = 0644) { return {name, data, REGULAR, mode, true}; }
Entry node(const std::string& name, char kind) { return {name, {}, kind, 0644, false}; }

// Puts an entry in dir; a hard link's target goes to outside. False when
// this process may not make it (a device node needs root).
bool put(const std::string& dir, const std::string& outside, const Entry& e) {
    std::string path = dir + "/" + e.name;
    switch (e.kind) {
        case REGULAR:
            fixture::write_file(path, e.data, e.mode);
            break;
        case LINK_OUT:
            fixture::write_file(outside + "/" + e.name, e.data, e.mode);
            if (::link((outside + "/" + e.name).c_str(), path.c_str()) != 0) return false;
            break;
        case DIRECTORY:
            return ::mkdir(path.c_str(), 0755) == 0;
        case FIFO:
            return ::mkfifo(path.c_str(), 0644) == 0;
        case DEVICE:  // the null device's numbers: harmless if anything did write to it
            return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        case SYMLINK:
            put(outside, outside, file(e.name, e.data));
            if (::symlink((outside + "/" + e.name).c_str(), path.c_str()) != 0) return false;
            break;
        case SOCKET: {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un a = {};
            a.sun_family = AF_UNIX;
            if (path.size() >= sizeof a.sun_path) return false;
            std::strcpy(a.sun_path, path.c_str());
            bool ok = ::bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            return ok;
        }
    }
    struct timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string describe(const Entry& e) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", e.mode);
    std::string s = e.name + " [" + e.kind + "]";
    if (e.kind == REGULAR)
        s += std::string(" ") + mode + " " + std::to_string(e.data.size()) + " bytes" + (e.dated ? " dated" : " old time");
    return s;
}

// The directory as it stands; a regular file's `dated` says whether it has
// the members' time, and a file with neither that nor kOldTime is marked by
// a mode of -1 so that it matches no expectation.
std::map<std::string, Entry> snapshot(const std::string& dir) {
    std::map<std::string, Entry> out;
    for (const auto& d : std::filesystem::directory_iterator(dir)) {
        std::string name = d.path().filename().string();
        struct stat st;
        if (::lstat(d.path().c_str(), &st) != 0) continue;
        Entry e{name, {}, REGULAR, static_cast<int>(st.st_mode & 07777), false};
        if (S_ISDIR(st.st_mode)) e.kind = DIRECTORY;
        else if (S_ISFIFO(st.st_mode)) e.kind = FIFO;
        else if (S_ISSOCK(st.st_mode)) e.kind = SOCKET;
        else if (S_ISCHR(st.st_mode)) e.kind = DEVICE;
        else if (S_ISLNK(st.st_mode)) e.kind = SYMLINK;
        if (e.kind == REGULAR) {
            e.data = fixture::read_file(d.path().string());
            e.dated = st.st_mtime == fixture_mtime();
            if (!e.dated && st.st_mtime != kOldTime) e.mode = -1;
        }
        out[name] = e;
    }
    return out;
}

// Exactly the expected entries, each as expected.
void expect_directory(const std::string& dir, const std::vector<Entry>& want) {
    std::map<std::string, Entry> got = snapshot(dir);
    std::string listing;
    for (const auto& [name, e] : got) listing += "\n  " + describe(e);
    EXPECT_EQ(got.size(), want.size()) << "the directory holds:" << listing;
    for (const Entry& w : want) {
        auto it = got.find(w.name);
        if (it == got.end()) {
            ADD_FAILURE() << "missing: " << describe(w) << "; the directory holds:" << listing;
            continue;
        }
        const Entry& g = it->second;
        char kind = w.kind == LINK_OUT ? char(REGULAR) : w.kind;
        EXPECT_EQ(g.kind, kind) << w.name;
        if (kind != REGULAR) continue;
        EXPECT_TRUE(g.data == w.data) << w.name << ": " << g.data.size() << " bytes, wanted " << w.data.size();
        EXPECT_EQ(g.mode, w.mode) << w.name << " (-1: neither the old time nor the member's)";
        EXPECT_EQ(g.dated, w.dated) << w.name;
    }
}

const Bytes kOld = bytes("old contents\n");
const Bytes kNew = bytes("new contents\n");

// A method 5 member that writes one run of 32,768 bytes and then meets a
// block header whose length-of-lengths count (25) is over its limit.
Member broken_after_a_run(const std::string& name) {
    fixture::Stream s(5);
    s.flat_block(32768);
    s.literals(noise(32768, 8));
    s.w.put(1, 16);
    s.w.put(25, 5);
    Bytes content = s.expected();
    content.push_back(0);
    return fixture::packed(5, name, s.bytes(), content);
}

// The archive cut after `keep` bytes of the member `cut`'s header, after
// the members before it.
Bytes cut_in_header(const std::vector<Member>& before, const Member& cut, size_t keep) {
    Bytes a = archive(before, false);
    Bytes h = cut.header.encode();
    a.insert(a.end(), h.begin(), h.begin() + static_cast<long>(keep));
    return a;
}

// The archive cut after `keep` bytes of the member's packed data.
Bytes cut_in_data(Member m, size_t keep) {
    m.data.resize(keep);
    return archive({m}, false);
}

struct FaultCase {
    const char* what;
    Bytes archive;
    std::vector<Entry> before;
    std::string keys;
    std::vector<std::string> lines;
    int exit_code;
    std::vector<Entry> after;
    // ROOT: needs root to set up; AS_NOBODY: run as an unprivileged user
    // (which needs root to arrange); SMALL_TMPFS: out/ is a small tmpfs.
    enum { ANYONE, ROOT, AS_NOBODY, SMALL_TMPFS } how = ANYONE;
};

constexpr int kNobody = 65534;

std::vector<FaultCase> fault_cases() {
    const Member fresh = stored("a.txt", kNew);
    const Bytes big = noise(100000, 4);
    Member huge_stored = stored("big.bin", {});
    huge_stored.header.original_size = huge_stored.header.packed_size = 3u << 30;  // 3 GiB, and no data
    Member empty_c = stored("c.txt", {});
    auto y = [](const std::string& name) { return name + " Overwrite [Y/N] Y "; };
    return {
        // What a sound member does to an existing file: replaced, its mode kept.
        {"a sound member replaces a private file and keeps its mode", archive({fresh}), {file("a.txt", kOld, 0600)},
         "y", {y("a.txt") + ".", ""}, 0, {extracted("a.txt", kNew, 0600)}},
        {"a new file gets 0666 less the umask", archive({fresh}), {}, "", {"a.txt .", ""}, 0,
         {extracted("a.txt", kNew, 0644)}},
        {"answering N keeps the file", archive({fresh}), {file("a.txt", kOld, 0640)}, "n",
         {"a.txt Overwrite [Y/N] N ", ""}, 0, {file("a.txt", kOld, 0640)}},

        // Failed members leave the file that was there.
        {"CRC mismatch", archive({with_crc(fresh, static_cast<uint16_t>(mksfx::crc16(kNew) ^ 1))}),
         {file("a.txt", kOld, 0640)}, "y", {y("a.txt") + ".CRC Error"}, 1, {file("a.txt", kOld, 0640)}},
        {"CRC mismatch, new name", archive({with_crc(fresh, 0)}), {}, "", {"a.txt .CRC Error"}, 1, {}},
        {"broken data", archive({broken("a.txt")}), {file("a.txt", kOld)}, "y", {y("a.txt") + "Broken file  Error"},
         1, {file("a.txt", kOld)}},
        {"broken data after a run", archive({broken_after_a_run("a.txt")}), {file("a.txt", kOld)}, "y",
         {y("a.txt") + ".Broken file  Error"}, 1, {file("a.txt", kOld)}},
        {"broken data after a run, new name", archive({broken_after_a_run("a.txt")}), {}, "",
         {"a.txt .Broken file  Error"}, 1, {}},

        // An archive cut short.
        {"cut inside a header", cut_in_header({stored("b.txt", bytes("b"))}, fresh, 10), {file("a.txt", kOld)}, "",
         {"b.txt .", "Header Error"}, 1, {file("a.txt", kOld), extracted("b.txt", bytes("b"))}},
        // The second header is the first one cut: its missing bytes, taken
        // from the buffer, would pass the checksum and empty the file.
        {"cut inside a header whose missing bytes would pass the checksum", cut_in_header({empty_c}, empty_c, 10),
         {file("c.txt", big)}, "ny", {"c.txt Overwrite [Y/N] N ", "Header Error"}, 1, {file("c.txt", big)}},
        {"cut inside compressed data", cut_in_data(compressed(6, "a.txt"), 40), {file("a.txt", kOld)}, "y",
         {y("a.txt") + "Broken file  Error"}, 1, {file("a.txt", kOld)}},
        {"cut inside stored data, after a chunk", cut_in_data(stored("a.txt", big), 70000), {file("a.txt", kOld)},
         "y", {y("a.txt") + ".Broken file  Error"}, 1, {file("a.txt", kOld)}},
        {"a stored member of 3 GiB with no data", archive({huge_stored}, false), {}, "",
         {"big.bin Broken file  Error"}, 1, {}},

        // What lies under the name.
        {"a hard link to a file outside is replaced, not written through", archive({fresh}),
         {{"a.txt", kOld, LINK_OUT}}, "y", {y("a.txt") + ".", ""}, 0, {extracted("a.txt", kNew)}},
        {"a device node", archive({fresh}), {node("a.txt", DEVICE)}, "y", {y("a.txt") + "Write Error"}, 1,
         {node("a.txt", DEVICE)}, FaultCase::ROOT},
        {"a FIFO", archive({fresh}), {node("a.txt", FIFO)}, "y", {y("a.txt") + "Write Error"}, 1,
         {node("a.txt", FIFO)}},
        {"a socket", archive({fresh}), {node("a.txt", SOCKET)}, "y", {y("a.txt") + "Write Error"}, 1,
         {node("a.txt", SOCKET)}},
        {"a directory", archive({fresh}), {node("a.txt", DIRECTORY)}, "y", {y("a.txt") + "Write Error"}, 1,
         {node("a.txt", DIRECTORY)}},
        {"a symbolic link to a file outside: no prompt", archive({fresh}), {{"a.txt", kOld, SYMLINK}}, "y",
         {"a.txt Write Error"}, 1, {node("a.txt", SYMLINK)}},
        {"a read-only file of one's own", archive({fresh}), {file("a.txt", kOld, 0444)}, "y",
         {y("a.txt") + "Write Error"}, 1, {file("a.txt", kOld, 0444)}, FaultCase::AS_NOBODY},
        {"another user's file in one's own directory", archive({fresh}), {file("a.txt", kOld, 0644)}, "y",
         {y("a.txt") + "Write Error"}, 1, {file("a.txt", kOld, 0644)}, FaultCase::AS_NOBODY},
        {"a read-only file, as root: replaced as in place, mode kept", archive({fresh}), {file("a.txt", kOld, 0444)},
         "y", {y("a.txt") + ".", ""}, 0, {extracted("a.txt", kNew, 0444)}, FaultCase::ROOT},

        // A full disk: a tmpfs of 64 KB with 40,000 bytes in use.
        {"a full disk", archive({stored("a.txt", big)}), {file("a.txt", noise(40000, 2))}, "y",
         {y("a.txt") + "Write Error"}, 1, {file("a.txt", noise(40000, 2))}, FaultCase::SMALL_TMPFS},
        {"a full disk, new name", archive({stored("b.bin", big)}), {file("a.txt", noise(40000, 2))}, "",
         {"b.bin Write Error"}, 1, {file("a.txt", noise(40000, 2))}, FaultCase::SMALL_TMPFS},

        // Names. Control bytes are shown as "?" and refused with no prompt.
        {"an escape sequence (OSC 52, the clipboard)", archive({stored("x\x1b]52;c;ZXZpbA==\x07.txt", kNew)}), {}, "y",
         {"x?]52;c;ZXZpbA==?.txt Write Error"}, 1, {}},
        {"CR overprinting the line", archive({stored("evil.sh\r   good.txt", kNew)}), {}, "",
         {"evil.sh?   good.txt Write Error"}, 1, {}},
        {"LF, BS and TAB", archive({stored("a\nb\bc\td", kNew)}), {}, "", {"a?b?c?d Write Error"}, 1, {}},
        {"0x01, 0x1F and DEL", archive({stored("\x01m\x1f\x7f", kNew)}), {}, "", {"?m?? Write Error"}, 1, {}},
        {"a zero byte inside the name", archive({stored(std::string("nul\0hidden.txt", 14), kNew)}),
         {file("nul", kOld), file("nu", kOld)}, "y", {"nul?hidden.txt Write Error"}, 1,
         {file("nul", kOld), file("nu", kOld)}},
        {"a zero byte at the end of the name", archive({stored(std::string("report.doc~\0", 12), kNew)}),
         {file("report.doc", kOld), file("report.doc~", kOld)}, "y", {"report.doc~? Write Error"}, 1,
         {file("report.doc", kOld), file("report.doc~", kOld)}},
        {"a directory entry with a control byte is shown and skipped",
         archive({fixture::directory("d\x1b[2J"), fresh}), {}, "", {"d?[2J/ ", "a.txt .", ""}, 0,
         {extracted("a.txt", kNew)}},
        {"bytes from 0x80 up are a name like any other", archive({stored("caf\xe9 \x9b\xff.txt", kNew)}), {}, "",
         {"caf\xe9 \x9b\xff.txt .", ""}, 0, {extracted("caf\xe9 \x9b\xff.txt", kNew)}},
    };
}

// A tmpfs mounted on dir for the life of the object, when this process may
// mount one.
struct SmallTmpfs {
    explicit SmallTmpfs(const std::string& dir) : dir_(dir) {
        mounted = ::mount("kivsfx-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
        if (!mounted) error = std::strerror(errno);
    }
    ~SmallTmpfs() {
        if (mounted) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted = false;
    std::string error;

private:
    std::string dir_;
};

TEST(StubFaults, NothingIsLost) {
    bool root = ::geteuid() == 0;
    mode_t old_umask = ::umask(022);
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.what);
        if ((c.how == FaultCase::ROOT || c.how == FaultCase::AS_NOBODY) && !root) {
            std::cout << "[  SKIPPED ] " << c.what << ": needs root\n";
            continue;
        }
        Sandbox box(c.archive);
        fixture::TempDir outside;
        std::unique_ptr<SmallTmpfs> tmpfs;
        if (c.how == FaultCase::SMALL_TMPFS) {
            tmpfs = std::make_unique<SmallTmpfs>(box.out);
            if (!tmpfs->mounted) {
                std::cout << "[  SKIPPED ] " << c.what << ": a tmpfs cannot be mounted here (" << tmpfs->error
                          << "); the full-disk case is not run\n";
                continue;
            }
        }
        RunOptions options;
        if (c.how == FaultCase::AS_NOBODY) {
            // Run as nobody, in directories nobody may write; a's file is
            // nobody's own (read-only) or root's (another user's).
            ::chmod(box.dir.path().c_str(), 0755);
            ::chmod(box.out.c_str(), 0777);
            options.uid = kNobody;
        }
        bool made = true;
        for (const Entry& e : c.before) made = put(box.out, outside.path(), e) && made;
        ASSERT_TRUE(made) << "could not set up the directory";
        if (options.uid >= 0 && c.before[0].mode == 0444) {
            ASSERT_EQ(::chown(box.at(c.before[0].name).c_str(), kNobody, kNobody), 0);
        }
        auto outside_before = snapshot(outside.path());

        RunResult r = box.run(c.keys, options);
        EXPECT_EQ(r.out, screen(c.lines));
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.signal, 0);
        expect_directory(box.out, c.after);
        // Nothing outside the directory changed: hard links' and symbolic
        // links' targets keep their bytes.
        std::vector<Entry> kept;
        for (auto& [name, e] : outside_before) kept.push_back(e);
        expect_directory(outside.path(), kept);
    }
    ::umask(old_umask);
}

// ---------------------------------------------------------------------------
// Runs watched while they go on: a signal in the middle of a member, a file
// swapped while the stub waits at its prompt.

// Starts the stub in cwd with standard input from in_fd and standard output
// into out_path, with no core file for SIGQUIT to leave behind.
pid_t start_stub(const std::string& sfx, const std::string& cwd, int in_fd, const std::string& out_path) {
    pid_t pid = ::fork();
    if (pid == 0) {
        struct rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in_fd, 0), ::dup2(out, 1), ::dup2(out, 2);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
        if (::chdir(cwd.c_str()) != 0) _exit(126);
        ::execl(sfx.c_str(), sfx.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The wait status, or -1 when the child is still running after `seconds`.
int wait_for(pid_t pid, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// A member of 512 MiB and one byte that packs into 238 bytes. Its CRC is
// never reached: the run is ended long before.
Member huge(const std::string& name) {
    Member m = fixture::packed(6, name, fixture::repeated_k(32 * 65536), {});
    m.header.original_size = 1 + 32u * 65536 * 256;
    return m;
}

// The size of the temporary file the stub writes in dir, or -1 while there
// is none.
long long temp_size(const std::string& dir) {
    for (const auto& d : std::filesystem::directory_iterator(dir)) {
        if (d.path().filename().string().rfind(".kivsfx-", 0) != 0) continue;
        struct stat st;
        if (::lstat(d.path().c_str(), &st) == 0) return st.st_size;
    }
    return -1;
}

// Each signal, sent while a member of 512 MiB is written (its file has
// grown past 1 MiB): the process ends by that very signal within a fraction
// of a second, its unfinished file is gone, and an existing file of the
// member's name is untouched.
TEST(StubSignals, MidMemberLeavesNothing) {
    const Bytes arc = archive({huge("big.bin")});
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (existing ? ", over an existing file" : ", new name"));
            Sandbox box(arc);
            if (existing) { ASSERT_TRUE(put(box.out, box.dir.path(), file("big.bin", kOld, 0600))); }
            fixture::write_file(box.dir / "keys", bytes("y"));
            int in = ::open((box.dir / "keys").c_str(), O_RDONLY);
            pid_t pid = start_stub(box.sfx, box.out, in, box.dir / "console");
            ::close(in);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (temp_size(box.out) < (1 << 20) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            long long grown = temp_size(box.out);
            ASSERT_GE(grown, 1 << 20) << "the member's file never grew";
            auto sent = std::chrono::steady_clock::now();
            ::kill(pid, sig);
            int status = wait_for(pid, 10);
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
            ASSERT_NE(status, -1) << "still running 10 s after the signal";
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
            EXPECT_LT(took, 2.0);
            std::cout << "  " << strsignal(sig) << (existing ? " (existing)" : " (new)") << ": at " << grown
                      << " bytes, ended after " << took << " s\n";
            // The member's line, then its dots so far, and nothing after them.
            std::string shown = text(box.dir / "console");
            std::string line = screen({std::string("big.bin ") + (existing ? "Overwrite [Y/N] Y " : "")});
            EXPECT_EQ(shown.substr(0, line.size()), line);
            EXPECT_EQ(shown.find_first_not_of('.', line.size()), std::string::npos) << shown;
            expect_directory(box.out, existing ? std::vector<Entry>{file("big.bin", kOld, 0600)} : std::vector<Entry>{});
        }
    }
}

// The existence check and the create are two steps: here a hard link to a
// file outside replaces the file while the stub waits at its prompt. The
// link is replaced, not written through.
TEST(StubFaults, HardLinkPlantedAtThePrompt) {
    Sandbox box(archive({stored("a.txt", kNew), stored("b.txt", bytes("b"))}));
    fixture::TempDir outside;
    ASSERT_TRUE(put(box.out, outside.path(), file("a.txt", kOld)));
    ASSERT_TRUE(put(outside.path(), outside.path(), file("victim", kOld)));
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    pid_t pid = start_stub(box.sfx, box.out, keys[0], box.dir / "console");
    ::close(keys[0]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text(box.dir / "console").find("[Y/N] ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::unlink(box.at("a.txt").c_str()), 0);
    ASSERT_EQ(::link((outside / "victim").c_str(), box.at("a.txt").c_str()), 0);
    ASSERT_EQ(::write(keys[1], "y", 1), 1);
    ::close(keys[1]);
    int status = wait_for(pid, 10);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(text(box.dir / "console"), screen({"a.txt Overwrite [Y/N] Y .", "b.txt .", ""}));
    expect_directory(box.out, {extracted("a.txt", kNew), extracted("b.txt", bytes("b"))});
    expect_directory(outside.path(), {file("victim", kOld)});
}

// A name that was free when the stub looked is taken only if it still is:
// here a file takes it while the member is being written (after the
// existence test, before the rename). No one was asked about that file, so
// it stays, bytes and all, and the member's own file is removed.
TEST(StubFaults, FilePlantedWhileTheMemberIsWritten) {
    const Bytes content(1 + (size_t{1} << 27), 'k');  // 128 MiB: time to plant the file
    Sandbox box(archive({fixture::packed(6, "new.bin", fixture::repeated_k(1u << 19), content)}));
    int in = ::open("/dev/null", O_RDONLY);
    pid_t pid = start_stub(box.sfx, box.out, in, box.dir / "console");
    ::close(in);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (temp_size(box.out) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(put(box.out, box.dir.path(), file("new.bin", kOld)));
    ASSERT_GE(temp_size(box.out), 0) << "the member was done before the file could be planted";
    int status = wait_for(pid, 30);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text(box.dir / "console"), screen({"new.bin " + std::string(4097, '.') + "Write Error"}));
    expect_directory(box.out, {file("new.bin", kOld)});
}

}  // namespace
