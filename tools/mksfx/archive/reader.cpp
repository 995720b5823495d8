// Opening a self-extracting file: a regular file, where its stub reads its
// archive (known_stubs.h, or the stub's executable headers), its name
// field, then the member headers from there on, each read with pread at
// its offset.
#include "archive/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/byte_source.h"
#include "archive/executable.h"
#include "archive/known_stubs.h"
#include "archive/names.h"
#include "core/format_constants.h"
#include "archive/file_kind.h"

namespace mksfx {

// Decides where the archive in an executable begins and loads its member list. open_sfx opens the
// file, has check_stub settle the offset, and passes that offset to read_members; walk_from later
// repeats the last step from another offset on the same descriptor. The SfxFile owns that
// descriptor from the moment it is opened, so the error returns need not close it: the destructor
// does.
SfxFile::~SfxFile() {
    if (fd >= 0) ::close(fd);
}

bool check_stub(const ByteSource& file, bool alone, StubReading* stub, std::string* why) {
    const std::string it = alone ? "it" : "its stub";
    *stub = StubReading();
    ExecutableKind kind = executable_kind(file);
    stub->dos = kind == ExecutableKind::MZ;
    stub->windows = kind == ExecutableKind::PE;
    uint64_t declared = 0;
    std::string headers;
    const bool sound = stub_size(file, &declared, &headers);
    const KnownStub* known = known_stub(file, &stub->archive);
    // Tested before any of the findings above is used, so that a failed read is reported as such
    // and not as a foreign or malformed stub.
    if (!file.read_error.empty()) {
        *why = file.read_error;
        return false;
    }
    if (known == nullptr) {
        // The format's rule: the archive follows what the headers declare.
        if (!sound) {
            *why = headers;
            return false;
        }
        // Replaces whatever known_stub left in archive. The search for the name field is then
        // bounded by the same figure, so a marker in the archive's data does not count.
        stub->size = stub->archive = declared;
        uint64_t at;
        if (!file.find(declared, KIV_RENAME_TEXT, NAME_FIELD_SIZE, &at)) {
            *why = file.read_error.empty() ? it + " has no name field" : file.read_error;
            return false;
        }
    } else {
        stub->known = true;
        stub->size = known->size;
        stub->dos = known->dos;
        stub->windows = known->windows;
        // Either the headers are unsound, and headers already says why, or they declare another
        // offset, as 2305 against 2289. That refuses a stub on its own; in a self-extracting file
        // it is only recorded, because the offset from the code is the one used.
        if (!sound || declared != stub->archive) {
            if (sound) headers = "its executable headers declare " + std::to_string(declared) + " bytes";
            stub->disagreement = headers + ", but " + it + " reads its archive from offset " + std::to_string(stub->archive);
            if (alone) {
                *why = stub->disagreement;
                return false;
            }
        }
        // A known stub whose archive offset equals its own size is left to the next check, which
        // says more simply that nothing follows it.
        if (!alone && stub->archive >= file.size && stub->archive != stub->size) {
            *why = it + " reads its archive from offset " + std::to_string(stub->archive) + ", and the file ends at " +
                   std::to_string(file.size);
            return false;
        }
    }
    if (!alone && stub->archive == file.size) {
        *why = "nothing follows its stub";
        return false;
    }
    // With 2289 bytes declared in a file of 2305, the message reports 16 more.
    if (alone && stub->archive != file.size) {
        *why = "its executable headers declare " + std::to_string(stub->archive) + " bytes, and " +
               std::to_string(file.size - stub->archive) +
               " more follow them, which the extractor would read as its archive";
        return false;
    }
    return true;
}

std::string foreign_stub_note(const SfxFile& sfx) {
    if (sfx.known_stub) return "";
    return "the stub is not one of kivsfx's; the archive is read from the end its executable header declares, "
           "offset " + std::to_string(sfx.archive_offset);
}

// The report on an archive that ends without its closing zero byte.
std::string cut_short_note(const SfxFile& sfx) {
    size_t n = sfx.members.size();
    return printable_name(sfx.path) + ": the archive has no closing zero byte after its " + std::to_string(n) +
           (n == 1 ? " member" : " members") + ": probably cut short";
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
    struct stat st;
    // Asks about the open descriptor, not the path, so the file examined is the one read
    // afterwards even if the path is replaced meanwhile.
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
    StubReading stub;
    std::string why;
    if (!check_stub(file, false, &stub, &why)) return not_sfx(why);
    // Filled in before the members are read, so that a caller still has the offset and the kind of
    // stub when the archive turns out broken.
    sfx->archive_offset = stub.archive;
    sfx->dos = stub.dos;
    sfx->windows = stub.windows;
    sfx->known_stub = stub.known;
    sfx->disagreement = stub.disagreement;
    if (!read_members(file, stub.archive, &sfx->members, &sfx->closed, &why)) {
        *error = shown + ": " + why;
        return false;
    }
    return true;
}

bool walk_from(SfxFile* sfx, size_t i, uint64_t offset, std::string* error) {
    ByteSource file;
    file.fd = sfx->fd;
    file.size = sfx->size;
    std::vector<MemberInfo> rest;
    std::string why;
    // The result is kept until the list has been joined, because a failed walk also delivers the
    // members it read before the fault.
    bool read = read_members(file, offset, &rest, &sfx->closed, &why);
    // i must be the index of an existing member, which stays. With five members, i = 1 and two
    // read from offset, the list ends with four.
    sfx->members.resize(i + 1);
    sfx->members.insert(sfx->members.end(), rest.begin(), rest.end());
    if (!read) *error = printable_name(sfx->path) + ": " + why;
    return read;
}

}  // namespace mksfx
