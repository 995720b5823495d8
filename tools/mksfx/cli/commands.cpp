// What the commands share beyond their exits: the one file that list and
// test each take.
#include "cli/commands.h"

namespace mksfx {

int read_one_file(const std::vector<std::string>& args, const CommandDef& command, std::string* path,
                  std::vector<int>* given) {
    std::vector<Scanned> words;
    int code = scan_options(args, command, &words);
    if (code >= 0) return code;
    size_t files = 0;
    for (const Scanned& w : words) {
        if (w.option) given->push_back(w.option->id);
        else ++files, *path = w.value;
    }
    if (files != 1) return usage_error(std::string(command.name) + " takes one file", command.name);
    return -1;
}

}  // namespace mksfx
