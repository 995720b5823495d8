// mksfx list and mksfx test: a self-extracting file read back, its members
// listed or decoded by the extractor's own core.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "sfx.h"
#include "sfx_file.h"
#include "verify.h"

namespace mksfx {

int run_list(const std::string& path) {
    SfxFile sfx;
    std::string error;
    if (!open_sfx(path, &sfx, &error)) return fail(error);
    std::fputs(listing(sfx.members).c_str(), stdout);
    return 0;
}

int run_test(const std::string& path, bool quiet) {
    SfxFile sfx;
    std::string error;
    if (!open_sfx(path, &sfx, &error)) return fail(error);
    const std::vector<MemberInfo>& members = sfx.members;
    for (const MemberInfo& m : members) {
        std::string problem = test_member(sfx, m);
        if (!problem.empty()) return fail(path + ": " + m.header.name + ": " + problem);
        if (!quiet) std::printf("%-12s OK\n", m.header.name.c_str());
    }
    if (!quiet) std::printf("%s: %zu member%s OK\n", path.c_str(), members.size(), members.size() == 1 ? "" : "s");
    return 0;
}

}  // namespace mksfx
