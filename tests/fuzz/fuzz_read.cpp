// Fuzz target: `mksfx list` and `mksfx test` on any bytes. The input is the
// whole file, stub and archive, written to a memory file that the commands'
// own entry points open by its path, as they would open a file given on the
// command line. Beside crashes and the sanitizers' findings, the members
// that open_sfx accepts must lie inside the file, one after another, as
// the extractor would walk them (data_read bytes after each header), but
// for a last one whose data the file cuts short, which ends a failed walk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/reader.h"
#include "cli/commands.h"

// The commands' failures end in fail() and their warnings in warn();
// main.cpp, which holds them, is not linked here (it has main), and
// libFuzzer closes standard output and error for the run (-close_fd_mask=3)
// in any case.
namespace mksfx {
int fail(const std::string&) { return 1; }
void warn(const std::string&) {}
}  // namespace mksfx

namespace {

// Every member decoded costs its declared original size; inputs that
// declare more than this in all are only listed, so that a few bytes of
// long matches cannot take the run's time and memory.
constexpr uint64_t kTestLimit = 1u << 18;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_read: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("sfx", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    check(fd >= 0 && ftruncate(fd, 0) == 0, "memfd");
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        check(n > 0, "memfd write");
        done += static_cast<size_t>(n);
    }

    mksfx::SfxFile sfx;
    std::string error;
    bool opened = mksfx::open_sfx(path, &sfx, &error);
    check(!error.empty() || opened, "a failure without a message");
    uint64_t at = sfx.archive_offset, declared = 0;
    check(at <= size, "the archive begins past the end");
    for (const mksfx::MemberInfo& m : sfx.members) {
        check(m.offset == at && m.data_offset > m.offset && m.data_offset <= size, "a member out of place");
        at = m.data_offset + mksfx::data_read(m);
        // Only the last member of a walk that fails there may be cut.
        check(m.cut == (at > size), "a member cut or not, unlike its data");
        check(!m.cut || (&m == &sfx.members.back() && !opened), "a cut member before the end of the walk");
        declared += m.header.original_size;
    }
    if (opened) check(sfx.closed ? at < size : at == size, "the archive's end misplaced");

    mksfx::run_list({path});
    mksfx::run_list({"-v", path});
    if (declared <= kTestLimit) {
        mksfx::run_test({path});
        mksfx::run_test({"-q", path});
    }
    return 0;
}
