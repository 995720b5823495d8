// mksfx list: the members of a self-extracting file, read back from their
// headers. Names reach the terminal only in their printable form.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "archive/names.h"
#include "archive/reader.h"
#include "cli/commands.h"
#include "cli/listing.h"

namespace mksfx {

namespace {

const char* const kListHelp =
    "Usage: mksfx list [-v] SFX\n"
    "\n"
    "Lists the members of SFX, a self-extracting file for Linux, MS-DOS or\n"
    "Windows, in the order its extractor takes them: each one's name, method,\n"
    "sizes, ratio (the packed size as a percentage of the original), date and\n"
    "time, and a total line. A notice is listed under the name \"!\".\n"
    "\n"
    "  -v, --verbose  also each header's CRC-16, level and attribute byte\n"
    "  -h, --help     show this text\n";

enum ListOption { VERBOSE };
const OptionDef kListOptions[] = {{VERBOSE, 'v', "verbose", nullptr}};

int list(const std::string& path, bool verbose);

}  // namespace

int run_list(const std::vector<std::string>& args) {
    std::string path;
    std::vector<int> given;
    int code = read_one_file(args, {"list", kListOptions, std::size(kListOptions), kListHelp}, &path, &given);
    return code >= 0 ? code : list(path, !given.empty());  // -v, its only option
}

namespace {

int list(const std::string& path, bool verbose) {
    SfxFile sfx;
    std::string error;
    bool opened = open_sfx(path, &sfx, &error);
    if (!sfx.disagreement.empty())
        warn(printable_name(path) + ": " + sfx.disagreement + "; the members listed are those it reads");
    if (!opened) {
        // What was read before a fault in the archive is shown first: the
        // members whose data is whole.
        std::vector<MemberInfo> whole = sfx.members;
        if (!whole.empty() && whole.back().cut) whole.pop_back();
        if (sfx.archive_offset != 0) std::fputs(listing(whole, verbose).c_str(), stdout);
        std::fflush(stdout);
        return fail(error);
    }
    std::fputs(listing(sfx.members, verbose).c_str(), stdout);
    std::fflush(stdout);
    if (!sfx.closed) return fail(cut_short_note(sfx));
    return 0;
}

}  // namespace

}  // namespace mksfx
