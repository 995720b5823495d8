// The POSIX helpers that write a file safely, shared by the Linux stub,
// mksfx's host and mksfx's own output (src/platform/posix/), on real files:
// the rename that takes a free name only while it is free, on a file
// system whose rename has no such condition too (a renameat2 that answers
// EINVAL or ENOSYS, as an old kernel or such a file system does).
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "archive.h"
#include "platform/posix/output_file.h"
#include "process.h"

namespace {

using fixture::Bytes;

long real_renameat2(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return ::renameat2(from_dir, from, to_dir, to, static_cast<unsigned>(flags)) == 0 ? 0 : -errno;
}
long no_condition(int, const char*, int, const char*, int) { return -EINVAL; }
long no_call(int, const char*, int, const char*, int) { return -ENOSYS; }

TEST(PosixFiles, RenameTakesAFreeNameOnlyWhileItIsFree) {
    struct Case {
        const char* what;
        long (*renameat2)(int, const char*, int, const char*, int);
        bool only_new, there;  // the name was free; a file stands there now
        long result;
        std::string to;  // the bytes under the name afterwards
        bool from_left;
    };
    const Case cases[] = {
        {"free, renameat2", real_renameat2, true, false, 0, "new", false},
        {"taken meanwhile, renameat2", real_renameat2, true, true, -EEXIST, "other", true},
        {"free, no condition (EINVAL)", no_condition, true, false, 0, "new", false},
        {"taken meanwhile, no condition (EINVAL)", no_condition, true, true, -EEXIST, "other", true},
        {"taken meanwhile, no renameat2 (ENOSYS)", no_call, true, true, -EEXIST, "other", true},
        {"free, no renameat2 (ENOSYS)", no_call, true, false, 0, "new", false},
        {"a file to replace", no_condition, false, true, 0, "new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        fixture::write_file(dir / "tmp", fixture::bytes("new"));
        if (c.there) fixture::write_file(dir / "name", fixture::bytes("other"));
        int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(rename_into_place(fd, "tmp", "name", c.only_new, c.renameat2), c.result);
        ::close(fd);
        EXPECT_EQ(fixture::read_file(dir / "name"), fixture::bytes(c.to));
        EXPECT_EQ(std::filesystem::exists(dir / "tmp"), c.from_left);
    }
}

}  // namespace
