#include "dos_harness.h"

#include <algorithm>
#include <cstdio>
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
// hence the descending tests and the jumps.
bool Session::run(const std::string& dosbox, int timeout_seconds) {
    fs::create_directories(tmp_ / "IO");
    std::string bat = "@echo off\r\n";
    for (size_t i = 0; i < runs_.size(); ++i) {
        const Run& r = runs_[i];
        std::string n = number(static_cast<int>(i));
        fixture::write_file(tmp_ / ("IO/K" + n + ".TXT"), text(r.keys));
        if (r.cwd == "A:")
            bat += "a:\r\ncd \\\r\n";
        else
            bat += "c:\r\ncd \\C" + n + "\\" + r.cwd + "\r\n";
        if (!r.version.empty()) bat += "ver set " + r.version + "\r\n";
        bat += r.command + " < C:\\IO\\K" + n + ".TXT > C:\\IO\\O" + n + ".TXT\r\n";
        bat += "if errorlevel 2 goto x" + n + "\r\n";
        bat += "if errorlevel 1 goto e" + n + "\r\n";
        bat += "echo 0 > C:\\IO\\R" + n + ".TXT\r\ngoto z" + n + "\r\n";
        bat += ":e" + n + "\r\necho 1 > C:\\IO\\R" + n + ".TXT\r\ngoto z" + n + "\r\n";
        bat += ":x" + n + "\r\necho 2 > C:\\IO\\R" + n + ".TXT\r\n";
        bat += ":z" + n + "\r\nc:\r\n";
        if (!r.version.empty()) bat += "ver set 5 0\r\n";
    }
    bat += "exit\r\n";
    fixture::write_file(tmp_ / "RUN.BAT", text(bat));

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
        out.push_back({ext.empty() ? base : base + "." + ext, size, static_cast<uint16_t>(e[26] | e[27] << 8)});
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
