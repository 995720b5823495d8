// Opening a self-extracting file: a regular file, the stub's size from its
// executable headers, its name field, then the member headers that follow
// it, each read with pread at its offset.
#include "sfx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "byte_source.h"
#include "executable.h"
#include "files.h"
#include "sfx.h"

namespace mksfx {

// SfxFile owns the descriptor, so the failure returns of open_sfx leave it to this destructor; -1
// means nothing was opened.
SfxFile::~SfxFile() {
    if (fd >= 0) ::close(fd);
}

bool check_stub(const ByteSource& file, bool alone, uint64_t* size, bool* dos, std::string* why) {
    const std::string it = alone ? "it" : "its stub";
    uint64_t at = 0;
    if (!stub_size(file, size, why)) return false;
    *dos = executable_kind(file) == ExecutableKind::MZ;
    if (!alone && *size == file.size) {
        *why = "nothing follows its stub";
        return false;
    }
    // A stub on its own must end exactly where its headers say. The subtraction is unsigned and
    // relies on stub_size having accepted only a size that lies inside the file.
    if (alone && *size != file.size) {
        *why = "its executable headers declare " + std::to_string(*size) + " bytes, and " +
               std::to_string(file.size - *size) + " more follow them, which the extractor would read as its archive";
        return false;
    }
    // find gives false both for a missing field and for a failed read; read_error tells the two
    // apart.
    if (!file.find(*size, "Rename to ", 13, &at)) {
        *why = file.read_error.empty() ? it + " has no name field" : file.read_error;
        return false;
    }
    if (!*dos && file.find(*size, "KIVSFXOF", 4, &at)) {
        uint8_t b[4];
        if (!file.read(at + 8, b, 4)) {
            *why = file.read_error;
            return false;
        }
        // Put together lowest byte first, whatever the host's byte order: 00 50 00 00 gives
        // 0x5000, or 20480. The casts keep the shift by 24 out of signed arithmetic.
        uint32_t recorded = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        if (recorded != *size) {
            *why = it + " reads its archive from offset " + std::to_string(recorded) + ", not from its end at " +
                   std::to_string(*size);
            return false;
        }
    }
    return true;
}

bool open_sfx(const std::string& path, SfxFile* sfx, std::string* error) {
    const std::string shown = printable_name(path);
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and
    // is then refused below like every file that is not a regular one.
    sfx->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (sfx->fd < 0) {
        *error = shown + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // Asked of the open descriptor, not the path, so the type and size belong to the very file
    // that is read later.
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
    uint64_t stub = 0;
    bool dos = false;
    std::string why;
    if (!check_stub(file, false, &stub, &dos, &why)) return not_sfx(why);
    // Stored before the members are read, so that it holds even when read_members fails.
    sfx->archive_offset = stub;
    sfx->dos = dos;
    if (!read_members(file, stub, &sfx->members, &sfx->closed, &why)) {
        *error = shown + ": " + why;
        return false;
    }
    return true;
}

// The index i must be that of an existing member, since resize would otherwise add blank ones.
// With five members and i = 2, the first three stay and the last two give way to what is read at
// offset. This happens on failure too. The insert may reallocate, so references into sfx->members
// must not be used after the call.
bool walk_from(SfxFile* sfx, size_t i, uint64_t offset, std::string* error) {
    ByteSource file;
    file.fd = sfx->fd;
    file.size = sfx->size;
    std::vector<MemberInfo> rest;
    std::string why;
    bool read = read_members(file, offset, &rest, &sfx->closed, &why);
    sfx->members.resize(i + 1);
    sfx->members.insert(sfx->members.end(), rest.begin(), rest.end());
    if (!read) *error = printable_name(sfx->path) + ": " + why;
    return read;
}

}  // namespace mksfx
