// What the commands of mksfx share: their exits with a message, and their
// entry points, one file each.
#ifndef MKSFX_CLI_COMMANDS_H
#define MKSFX_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "cli/option_scanner.h"

namespace mksfx {

// "mksfx: MESSAGE" on standard error; returns 1, the exit code of a failure.
int fail(const std::string& message);
// "mksfx: warning: MESSAGE" on standard error.
void warn(const std::string& message);

// The file a command of one file (list, test) names, and the ids of the
// options given (*given, in order). -1 when they are read, or the exit code.
int read_one_file(const std::vector<std::string>& args, const CommandDef& command, std::string* path,
                  std::vector<int>* given);

// The text of --help.
extern const char* const kUsage;

// mksfx list, mksfx test, mksfx extract: each given the arguments after
// its own word.
int run_list(const std::vector<std::string>& args);
int run_test(const std::vector<std::string>& args);
int run_extract(const std::vector<std::string>& args);

// A build: the arguments after the program name.
int run_build(const std::vector<std::string>& args);

}  // namespace mksfx

#endif
