#include "dos_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace dos {

namespace fs = std::filesystem;

static std::string number(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

static mksfx::Bytes text(const std::string& s) { return mksfx::Bytes(s.begin(), s.end()); }

int Session::add(const Run& run) {
    int n = static_cast<int>(runs_.size());
    runs_.push_back(run);
    std::string dir = case_dir(n);
    if (run.cwd != "A:") dir += "/" + run.cwd;
    for (char& c : dir)
        if (c == '\\') c = '/';
    fs::create_directories(dir);
    return n;
}

std::string Session::case_dir(int n) const { return tmp_ / ("C" + number(n)); }

// Exit codes come back through "if errorlevel", which tests "at least":
// hence the descending tests and the jumps. Without io, each run's console
// and exit code go to the emulator's console, the run closed by a line
// "KIV-END-nn-c" (c the exit code).
std::string Session::batch(const std::string& keys, const std::string& io, const std::string& prologue) const {
    std::string bat = "@echo off\r\n" + prologue;
    if (io.empty()) bat += "echo KIV-BEGIN\r\n";
    for (size_t i = 0; i < runs_.size(); ++i) {
        const Run& r = runs_[i];
        std::string n = number(static_cast<int>(i));
        fixture::write_file(tmp_ / ("IO/K" + n + ".TXT"), text(r.keys));
        if (r.cwd == "A:")
            bat += "a:\r\ncd \\\r\n";
        else
            bat += "c:\r\ncd \\C" + n + "\\" + r.cwd + "\r\n";
        if (!r.version.empty()) bat += "ver set " + r.version + "\r\n";
        bat += r.command + " < " + keys + "K" + n + ".TXT" + (io.empty() ? "" : " > " + io + "O" + n + ".TXT") + "\r\n";
        auto code = [&](char c) {
            return io.empty() ? "echo KIV-END-" + n + "-" + c + "\r\n" : std::string("echo ") + c + " > " + io + "R" + n + ".TXT\r\n";
        };
        bat += "if errorlevel 2 goto x" + n + "\r\n";
        bat += "if errorlevel 1 goto e" + n + "\r\n";
        bat += code('0') + "goto z" + n + "\r\n";
        bat += ":e" + n + "\r\n" + code('1') + "goto z" + n + "\r\n";
        bat += ":x" + n + "\r\n" + code('2');
        bat += ":z" + n + "\r\nc:\r\n";
        if (!r.version.empty()) bat += "ver set 5 0\r\n";
    }
    return bat;
}

bool Session::run(const std::string& dosbox, int timeout_seconds) {
    fs::create_directories(tmp_ / "IO");
    fixture::write_file(tmp_ / "RUN.BAT", text(batch("C:\\IO\\", "C:\\IO\\") + "exit\r\n"));

    // The normal core with a 386 makes any later instruction an invalid
    // opcode, which keeps the stub honest about the processor it needs.
    std::string conf =
        "[sdl]\noutput=surface\n"
        "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
        "[cpu]\ncore=normal\ncputype=386\ncycles=max\n"
        "[mixer]\nnosound=true\n"
        "[speaker]\npcspeaker=false\n"
        "[autoexec]\nmount c \"" + tmp_.path() + "\"\n" +
        (fs::exists(floppy()) ? "imgmount a \"" + floppy() + "\" -t floppy\n" : "") + "c:\nRUN.BAT\n";
    fixture::write_file(tmp_ / "dosbox.conf", text(conf));

    fixture::RunOptions options;
    options.cwd = tmp_.path();
    options.no_stdin = true;
    options.timeout_seconds = timeout_seconds;
    options.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + tmp_.path()};
    fixture::RunResult result = fixture::run_program({dosbox, "-conf", tmp_ / "dosbox.conf", "-exit"}, options);
    log_ = "dosbox exit " + std::to_string(result.exit_code) + " signal " + std::to_string(result.signal) +
           "\n" + result.out + result.err;
    return result.exit_code == 0;
}

// A hard disk image of 32 MB for DOSBox-X, which mounts a disk only by its
// partition table: 65 cylinders of 16 heads and 63 sectors, one FAT16
// partition from sector 63 (cylinder 0, head 1) to the end, filled in by
// mkfs.fat. mtools reaches the file system at byte 63 * 512.
static const char kDiskAt[] = "C.IMG@@32256";

static bool make_disk(const std::string& mkfs_fat, const std::string& path, std::string* log) {
    const unsigned heads = 16, sectors = 63, cylinders = 65, total = heads * sectors * cylinders, start = 63;
    mksfx::Bytes img(size_t{total} * 512, 0);
    auto chs = [&](unsigned lba, uint8_t* at) {
        unsigned c = lba / (heads * sectors), h = lba / sectors % heads, s = lba % sectors + 1;
        at[0] = static_cast<uint8_t>(h);
        at[1] = static_cast<uint8_t>((c >> 2 & 0xC0) | s);
        at[2] = static_cast<uint8_t>(c);
    };
    uint8_t* entry = &img[446];
    entry[0] = 0x80;
    chs(start, entry + 1);
    entry[4] = 0x04;  // FAT16 under 32 MB
    chs(total - 1, entry + 5);
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = static_cast<uint8_t>(start >> 8 * i);
        entry[12 + i] = static_cast<uint8_t>((total - start) >> 8 * i);
    }
    img[510] = 0x55, img[511] = 0xAA;
    fixture::write_file(path, img);
    fixture::RunResult r = fixture::run_program(
        {mkfs_fat, "--offset=63", "-h", "63", "-g", "16/63", "-n", "KIVSFX", path, std::to_string((total - start) / 2)});
    if (r.exit_code != 0) *log += mkfs_fat + " failed (Debian package dosfstools): " + r.out + r.err;
    return r.exit_code == 0;
}

// mtools with FAT times read and written as UTC.
static bool mtools(std::vector<std::string> argv, const std::string& cwd, std::string* log) {
    fixture::RunOptions options;
    options.cwd = cwd;
    options.no_stdin = true;
    options.env = {"TZ=UTC0", "MTOOLS_SKIP_CHECK=1"};
    fixture::RunResult r = fixture::run_program(argv, options);
    if (r.exit_code != 0) *log += argv[0] + " failed (Debian package mtools): " + r.out + r.err;
    return r.exit_code == 0;
}

// The keys and the resident programs come from E:, a directory of the
// emulator's own mounted as such; consoles and exit codes from the
// emulator's console, which dos_x.js records. This build of DOSBox-X now
// and then crashes where a program's output is redirected to a file, on a
// disk image or not: a program that writes one byte with int 21h 02h and
// exits, run 60 times in a batch with its output so redirected, brings one
// start in three or so down, in the file closing at the program's end. The
// batch ends by reading both disks, which writes out what DOSBox-X still
// holds of the images in its file buffers, then tells dos_x.js that it is
// done.
bool Session::run_x(const XTools& tools, const XMachine& machine, int timeout_seconds) {
    log_.clear();
    bool has_floppy = fs::exists(floppy());
    fs::create_directories(work_ / "IO");
    fs::create_directories(tmp_ / "IO");
    std::string prologue;
    for (const std::string& program : machine.resident) {
        std::string name = fs::path(program).filename().string();
        fs::copy_file(program, work_ / ("IO/" + name), fs::copy_options::overwrite_existing);
        prologue += "E:\\" + name + "\r\n";
    }
    std::string tail = "dir C:\\ > NUL\r\n";
    if (has_floppy) tail += "dir A:\\ > NUL\r\n";
    fixture::write_file(tmp_ / "RUN.BAT", text(batch("E:\\", "", prologue) + tail + "echo KIV-BATCH-DONE\r\n"));
    for (auto& e : fs::directory_iterator(tmp_ / "IO")) fs::rename(e.path(), work_ / "IO" / e.path().filename());
    fs::remove(tmp_ / "IO");

    // The same machine as under DOSBox 0.74 but for the CPU type, less
    // "[speaker] pcspeaker=false", which this build of DOSBox-X cannot start
    // with. cycles=max at every CPU type: the type decides which
    // instructions run, not how fast, and a fixed count only slows the run
    // (see DosboxX in dos_stub_test.cpp).
    std::string conf =
        "[sdl]\nautolock=false\n"
        "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
        "[cpu]\ncore=normal\ncputype=" + machine.cputype + "\ncycles=max\n"
        "[mixer]\nnosound=true\n"
        "[autoexec]\nimgmount c C.IMG -t hdd\nmount e IO\n" +
        std::string(has_floppy ? "imgmount a A.IMG -t floppy\n" : "") + "c:\nRUN.BAT\n";
    fixture::write_file(work_ / "dosbox.conf", text(conf));

    std::vector<std::string> copy_in = {tools.mcopy, "-s", "-m", "-i", work_ / kDiskAt};
    for (auto& e : fs::directory_iterator(tmp_.path()))
        if (e.path().filename() != "A.IMG") copy_in.push_back(e.path().filename().string());
    copy_in.push_back("::/");
    if (!make_disk(tools.mkfs_fat, work_ / "C.IMG", &log_) || !mtools(copy_in, tmp_.path(), &log_)) return false;
    if (has_floppy) fs::copy_file(floppy(), work_ / "A.IMG", fs::copy_options::overwrite_existing);
    // To look into a run by hand: KIV_DOS_X_KEEP=DIR leaves a copy of what
    // dos_x.js is given in DIR.
    if (const char* keep = std::getenv("KIV_DOS_X_KEEP"))
        fs::copy(work_.path(), keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    fixture::RunOptions options;
    options.no_stdin = true;
    options.timeout_seconds = timeout_seconds + 10;
    fixture::RunResult result =
        fixture::run_program({tools.node, tools.script, work_.path(), std::to_string(timeout_seconds)}, options);
    mksfx::Bytes console = fixture::read_file(work_ / "console.log");
    // A program gone astray can print without end (dos_x.js stops at
    // 16 MB): the log keeps the console's last 8 KB.
    const size_t keep = 8192;
    size_t from = console.size() > keep ? console.size() - keep : 0;
    log_ += "node exit " + std::to_string(result.exit_code) + " signal " + std::to_string(result.signal) + "\n" +
            result.out + result.err + "\nconsole" + (from ? " (its last 8 KB)" : "") + ":\n" +
            std::string(console.begin() + static_cast<long>(from), console.end());

    // Even when the batch did not finish (a run that hangs the emulator),
    // the runs before it came back: their outcomes are read all the same.
    // Each run's console is what came between the end of the line that
    // closed the run before it and its own closing line.
    std::string screen(console.begin(), console.end());
    size_t at = screen.find("KIV-BEGIN\r\n");
    for (size_t i = 0; at != std::string::npos && i < runs_.size(); ++i) {
        if (i == 0) at += 11;
        std::string n = number(static_cast<int>(i)), end = "KIV-END-" + n + "-";
        size_t found = screen.find(end, at);
        if (found == std::string::npos || found + end.size() + 3 > screen.size()) break;
        fixture::write_file(work_ / ("IO/O" + n + ".TXT"), text(screen.substr(at, found - at)));
        fixture::write_file(work_ / ("IO/R" + n + ".TXT"), text(screen.substr(found + end.size(), 1)));
        at = found + end.size() + 3;
    }

    // The disk's contents replace the directory's.
    for (auto& e : fs::directory_iterator(tmp_.path())) fs::remove_all(e.path());
    if (has_floppy) fs::copy_file(work_ / "A.IMG", floppy());
    fs::copy(work_ / "IO", tmp_ / "IO");
    bool read_back = mtools({tools.mcopy, "-s", "-m", "-n", "-i", work_ / kDiskAt, "::/*", tmp_.path()}, tmp_.path(), &log_);
    return result.exit_code == 0 && read_back;
}

Outcome Session::outcome(int n) const {
    Outcome o;
    std::string id = number(n);
    mksfx::Bytes rc = fixture::read_file(tmp_ / ("IO/R" + id + ".TXT"));
    if (rc.empty()) return o;
    o.finished = true;
    o.exit_code = rc[0] - '0';
    mksfx::Bytes out = fixture::read_file(tmp_ / ("IO/O" + id + ".TXT"));
    o.out.assign(out.begin(), out.end());
    return o;
}

// Boot sector with the BIOS parameter block of a single-sided 160 KB disk:
// 512-byte sectors, 1 per cluster, 1 reserved, 2 FATs of 1 sector, 64 root
// entries (4 sectors), 320 sectors, media byte 0xFE, 8 sectors per track.
mksfx::Bytes blank_floppy() {
    mksfx::Bytes img(163840, 0);
    const uint8_t boot[] = {0xEB, 0x3C, 0x90, 'K', 'I', 'V', 'S', 'F', 'X', ' ', ' ', 0x00, 0x02, 1, 1, 0, 2,
                            64, 0, 0x40, 0x01, 0xFE, 1, 0, 8, 0, 1, 0};
    std::copy(std::begin(boot), std::end(boot), img.begin());
    img[510] = 0x55, img[511] = 0xAA;
    for (size_t fat : {512u, 1024u}) img[fat] = 0xFE, img[fat + 1] = 0xFF, img[fat + 2] = 0xFF;
    return img;
}

std::vector<DirEntry> floppy_root(const mksfx::Bytes& image) {
    std::vector<DirEntry> out;
    for (size_t at = 3 * 512; at < 7 * 512 && at + 32 <= image.size(); at += 32) {
        const uint8_t* e = &image[at];
        if (e[0] == 0) break;
        if (e[0] == 0xE5 || (e[11] & 0x08)) continue;  // deleted, volume label
        std::string base(e, e + 8), ext(e + 8, e + 11);
        base.erase(base.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        uint32_t size = e[28] | e[29] << 8 | e[30] << 16 | static_cast<uint32_t>(e[31]) << 24;
        auto word = [e](int at) { return static_cast<uint16_t>(e[at] | e[at + 1] << 8); };
        out.push_back({ext.empty() ? base : base + "." + ext, size, word(26), word(22), word(24)});
    }
    return out;
}

// Cluster n (from 2) is sector 7 + n - 2: after the boot sector, the two
// FATs and the four sectors of the root directory. FAT12 entries take 12
// bits each, two to three bytes.
mksfx::Bytes floppy_file(const mksfx::Bytes& image, const std::string& name) {
    for (const DirEntry& e : floppy_root(image)) {
        if (e.name != name) continue;
        mksfx::Bytes out;
        for (uint16_t cluster = e.first_cluster; cluster >= 2 && cluster < 0xFF0 && out.size() < e.size;) {
            size_t at = (7 + cluster - 2) * 512u;
            size_t take = std::min<size_t>(512, e.size - out.size());
            if (at + take > image.size()) break;
            out.insert(out.end(), image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + take));
            size_t fat = 512 + cluster * 3 / 2;
            uint16_t pair = static_cast<uint16_t>(image[fat] | image[fat + 1] << 8);
            cluster = cluster & 1 ? pair >> 4 : pair & 0xFFF;
        }
        return out;
    }
    return {};
}

}  // namespace dos
