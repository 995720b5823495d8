// mksfx list and mksfx test: a self-extracting file read back, its members
// listed or decoded by the extractor's own core.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "executable.h"
#include "files.h"
#include "member_format.h"
#include "sfx.h"
#include "verify.h"

namespace mksfx {

namespace {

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

}  // namespace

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

}  // namespace mksfx
