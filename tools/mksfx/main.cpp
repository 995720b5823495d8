// mksfx: makes self-extracting files, lists them and tests them. Each
// command has a file of its own; this one picks it.
#include <malloc.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "commands.h"

namespace mksfx {

const char* const kUsage =
    "Usage: mksfx [options] -o OUT FILE...\n"
    "       mksfx list SFX\n"
    "       mksfx test [-q] SFX\n"
    "\n"
    "Makes OUT, a self-extracting file that extracts each FILE (under its base\n"
    "name, with its date and time) into the current directory when it is run.\n"
    "\n"
    "Options:\n"
    "  -o OUT         the file to write; its base name must be an 8.3 name\n"
    "  -m METHOD      6 (the default: 64 KB window), 5 or 4 (8 KB window),\n"
    "                 0 (store); a file that does not shrink is stored\n"
    "  --best         slower, smaller: the parse refined over each block\n"
    "  --fast         faster, larger: lazy matching\n"
    "  --dos          an MS-DOS executable (member names must be 8.3 names)\n"
    "  --stub FILE    use the stub in FILE instead of the built-in one\n"
    "  --notice FILE  show FILE's text before anything is extracted, and ask\n"
    "                 whether to go on\n"
    "  -q             quiet: no report of the members\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "list prints each member's name, method, sizes, ratio, date and time.\n"
    "test decodes every member in memory and checks its CRC.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "mksfx: %s\n", message.c_str());
    return 1;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "mksfx: %s\nTry 'mksfx --help' for more information.\n", message.c_str());
    return 2;
}

}  // namespace mksfx

using namespace mksfx;

// Memory that cannot be had ends any command with a message; the stack
// unwound on the way removes a temporary output file. The threads share
// one malloc arena: their allocations are few, and an arena of each one's
// own would reserve 64 MB of address space, which a limit on it (ulimit
// -v) counts as if it were used.
int main(int argc, char** argv) try {
    ::mallopt(M_ARENA_MAX, 1);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "list" || args[0] == "test")) {
        bool quiet = args.size() == 3 && args[1] == "-q";
        if (args.size() != 2 + quiet) return usage_error(args[0] + " takes one file");
        return args[0] == "list" ? run_list(args.back()) : run_test(args.back(), quiet);
    }
    return run_build(args);
} catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("mksfx: out of memory\n", stderr);
    return 1;
}
