// Opening a self-extracting file: the stub's size from its executable
// headers, then the member headers that follow it.
#include "sfx_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "executable.h"
#include "files.h"

namespace mksfx {

SfxFile::~SfxFile() {
    if (fd >= 0) ::close(fd);
}

bool open_sfx(const std::string& path, SfxFile* sfx, std::string* error) {
    Bytes file;
    struct stat st;
    if (!read_whole(path, &file, &st, error)) return false;
    long offset = stub_size(file);
    if (offset < 0) {
        *error = path + ": not a self-extracting file (no MS-DOS or ELF executable header)";
        return false;
    }
    std::string why;
    if (!read_members(file, static_cast<size_t>(offset), &sfx->members, &why)) {
        *error = path + ": " + why;
        return false;
    }
    sfx->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (sfx->fd < 0) {
        *error = path + ": cannot open";
        return false;
    }
    sfx->path = path;
    sfx->size = file.size();
    sfx->archive_offset = static_cast<uint64_t>(offset);
    sfx->dos = file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
    return true;
}

}  // namespace mksfx
