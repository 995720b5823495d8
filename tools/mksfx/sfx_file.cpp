// Opening a self-extracting file: a regular file, the stub's size from its
// executable headers, its name field, then the member headers that follow
// it, each read with pread at its offset.
#include "sfx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "byte_source.h"
#include "executable.h"
#include "files.h"
#include "sfx.h"

namespace mksfx {

SfxFile::~SfxFile() {
    if (fd >= 0) ::close(fd);
}

namespace {

// The offset of the first `pattern` in the file's first `limit` bytes that
// has `after` more bytes behind it before `limit`, read in chunks so that
// a stub of any size is searched in constant memory. False when there is
// none, or a read fails (file.read_error then says why).
bool find_first(const ByteSource& file, uint64_t limit, const char* pattern, size_t after, uint64_t* found) {
    const size_t m = std::strlen(pattern), w = m + after;
    static const size_t kChunk = 1 << 16;
    std::vector<uint8_t> buf(kChunk);
    for (uint64_t start = 0; start + w <= limit;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, limit - start));
        if (!file.read(start, buf.data(), n)) return false;
        for (size_t i = 0; i + w <= n; ++i)
            if (buf[i] == static_cast<uint8_t>(pattern[0]) && std::memcmp(&buf[i], pattern, m) == 0) {
                *found = start + i;
                return true;
            }
        if (start + n == limit) break;
        start += n - (w - 1);  // the next chunk repeats the last w - 1 bytes
    }
    return false;
}

}  // namespace

bool open_sfx(const std::string& path, SfxFile* sfx, std::string* error) {
    const std::string shown = printable_name(path);
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and
    // is then refused below like every file that is not a regular one.
    sfx->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (sfx->fd < 0) {
        *error = shown + ": cannot open: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(sfx->fd, &st) != 0) {
        *error = shown + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = shown + ": " + not_regular_reason(st.st_mode);
        return false;
    }
    sfx->path = path;
    sfx->size = static_cast<uint64_t>(st.st_size);
    ByteSource file;
    file.fd = sfx->fd;
    file.size = sfx->size;

    auto not_sfx = [&](const std::string& why) {
        *error = shown + ": not a self-extracting file (" + why + ")";
        return false;
    };
    uint64_t stub = 0, at = 0;
    std::string why;
    if (!stub_size(file, &stub, &why)) return not_sfx(why);
    uint8_t magic = 0;
    file.read(0, &magic, 1);
    bool dos = magic == 'M';
    if (!find_first(file, stub, "Rename to ", 13, &at))
        return file.read_error.empty() ? not_sfx("its stub has no name field") : not_sfx(file.read_error);
    if (stub == sfx->size) return not_sfx("nothing follows its stub");
    if (!dos && find_first(file, stub, "KIVSFXOF", 4, &at)) {
        uint8_t b[4];
        if (!file.read(at + 8, b, 4)) return not_sfx(file.read_error);
        uint32_t recorded = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        if (recorded != stub)
            return not_sfx("its stub reads its archive from offset " + std::to_string(recorded) +
                           ", not from its end at " + std::to_string(stub));
    }
    sfx->archive_offset = stub;
    sfx->dos = dos;
    if (!read_members(file, stub, &sfx->members, &sfx->closed, &why)) {
        *error = shown + ": " + why;
        return false;
    }
    return true;
}

}  // namespace mksfx
