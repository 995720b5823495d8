// mksfx: makes self-extracting files, and lists, tests and extracts them.
// Each command has a file of its own in cli/; this picks one by the first
// word (help, list, test, extract), and anything else is a build.
#include <malloc.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "archive/names.h"
#include "cli/commands.h"

namespace mksfx {

const char* const kUsage =
    "Usage: mksfx [options] -o OUT FILE...\n"
    "       mksfx list [-v] SFX\n"
    "       mksfx test [-q] SFX\n"
    "       mksfx extract [-d DIR] [-y | -n] [-q] SFX [MEMBER...]\n"
    "       mksfx help [COMMAND]\n"
    "\n"
    "Makes OUT, a self-extracting file that extracts each FILE (under its base\n"
    "name, or the NAME of --as, with its date and time) into the current\n"
    "directory when it is run. A FILE written @LIST is the file LIST, which\n"
    "names FILEs one a line (-@: standard input). The file holds no\n"
    "directories: a directory among the FILEs is skipped (give its files,\n"
    "DIR/*). Two FILEs under one member name are refused; OUT itself among the\n"
    "FILEs is skipped. Options may come before, among or after the FILEs;\n"
    "after -- every word is a FILE.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT  the file to write, in a directory that exists. With\n"
    "                    the MS-DOS stub its name must be an 8.3 name, which\n"
    "                    the stub finds its own file by, ending in .EXE or .COM\n"
    "                    to run (else a warning).\n"
    "                    With the Linux stub any name: the stub finds itself\n"
    "                    through /proc/self/exe, and only without /proc by the\n"
    "                    name written into it, which holds names of up to 12\n"
    "                    bytes; for a longer name it stays empty, and without\n"
    "                    /proc the file then does not find itself. Only a\n"
    "                    regular file at OUT is replaced: a link, a device, a\n"
    "                    FIFO or a directory there is refused\n"
    "  --as NAME         the next FILE goes in under NAME, not its base name,\n"
    "                    so that two files of one base name can both go in\n"
    "  -@                read FILEs from standard input, one a line\n"
    "  -m METHOD         6 (the default: 64 KB window), 5 or 4 (8 KB window),\n"
    "                    0 (store); a file that does not shrink is stored\n"
    "  --best            slower, smaller: the parse refined over each block\n"
    "  --fast            faster, larger: lazy matching (neither --best with\n"
    "                    --fast nor either with -m 0)\n"
    "  --dos             the built-in MS-DOS stub: an MS-DOS executable, whose\n"
    "                    member names must be 8.3 names, distinct in any case\n"
    "  --windows         the built-in Windows stub: a console program for any\n"
    "                    Windows from XP on, whose member names Windows must\n"
    "                    take as they are, distinct in any case; with --dos,\n"
    "                    one file that runs on both, under MS-DOS's names\n"
    "  --stub FILE       the stub in FILE instead of the built-in one; its kind\n"
    "                    comes from its header (MZ: MS-DOS, PE: Windows, ELF:\n"
    "                    Linux), and it is checked as test checks the stub of\n"
    "                    a file\n"
    "  --notice FILE     show FILE's text before anything is extracted, and ask\n"
    "                    whether to go on\n"
    "  -q, --quiet       no report of the members\n"
    "  -j, --jobs N      compress on N threads (default: every core the process\n"
    "                    may use); more than 8 run as 8. The file is the same\n"
    "                    for any N\n"
    "  --mtime WHEN      every member's date and time: WHEN is @SECONDS (Unix\n"
    "                    time) or YYYY-MM-DD[THH:MM[:SS]], read in the zone of\n"
    "                    member times\n"
    "  --utc             member times in UTC instead of local time\n"
    "  --local           member times in local time even with SOURCE_DATE_EPOCH\n"
    "  -h, --help        show this text\n"
    "  --version         show the version\n"
    "Short options group (-qm0) and take their values attached (-oOUT).\n"
    "\n"
    "Environment:\n"
    "  SOURCE_DATE_EPOCH  a Unix time: member times later than it are set to\n"
    "                     it, and member times are in UTC (unless --local),\n"
    "                     so that the same FILEs and options make the same\n"
    "                     bytes in any time zone.\n"
    "  TZ                 the zone of member times without --utc, and without\n"
    "                     SOURCE_DATE_EPOCH unless --local\n"
    "\n"
    "list prints each member's name, method, sizes, ratio (packed size as a\n"
    "percentage of the original), date and time; -v adds its CRC-16, header\n"
    "level and attribute byte.\n"
    "test decodes every member with the extractor's own code and checks its\n"
    "CRC; -q prints only failures.\n"
    "extract extracts the members without running SFX, by the same rules as\n"
    "the stub: into DIR (-d; default the current directory), only the named\n"
    "MEMBERs when some are given; it asks before overwriting a file, unless\n"
    "-y (overwrite) or -n (never overwrite) says; -q: no report.\n"
    "'mksfx COMMAND --help' or 'mksfx help COMMAND' shows the whole help of one.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "mksfx: %s\n", message.c_str());
    return 1;
}

void warn(const std::string& message) { std::fprintf(stderr, "mksfx: warning: %s\n", message.c_str()); }

}  // namespace mksfx

using namespace mksfx;

namespace {

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};
const Command kCommands[] = {{"list", run_list}, {"test", run_test}, {"extract", run_extract}};

// mksfx help [COMMAND]: the help of the build, or of the command named.
int help(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") return run_build({"--help"});
    for (const Command& c : kCommands)
        if (args.size() == 1 && args[0] == c.name) return c.run({"--help"});
    if (args.size() > 1) return usage_error("help takes one command");
    return usage_error("help: no command '" + printable_name(args[0]) + "' (list, test or extract)");
}

}  // namespace

// Memory that cannot be had ends any command with a message; the stack
// unwound on the way removes a temporary output file. The threads share
// one malloc arena: their allocations are few, and an arena of each one's
// own would reserve 64 MB of address space, which a limit on it (ulimit
// -v) counts as if it were used. Large blocks come from the heap and stay
// there once freed, not mapped afresh and given back each time: every
// member's compressor takes buffers of megabytes, and a fresh mapping for
// each costs a page fault per 4 KB touched, 4% of the time of --fast.
int main(int argc, char** argv) try {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    if (!args.empty() && args[0] == "help") return help(rest);
    for (const Command& c : kCommands)
        if (!args.empty() && args[0] == c.name) return c.run(rest);
    return run_build(args);
} catch (const std::bad_alloc&) {
    std::fflush(stdout);
    return fail("out of memory");
}
