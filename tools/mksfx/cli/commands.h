// What the commands of mksfx share: their exits with a message, and their
// entry points, one file each.
#ifndef MKSFX_CLI_COMMANDS_H
#define MKSFX_CLI_COMMANDS_H

#include <string>
#include <vector>

namespace mksfx {

// "mksfx: MESSAGE" on standard error; returns 1, the exit code of a failure.
int fail(const std::string& message);
// The same, with a pointer to --help; returns 2, the exit code of a usage error.
int usage_error(const std::string& message);

// The text of --help.
extern const char* const kUsage;

// mksfx list SFX, mksfx test [-q] SFX.
int run_list(const std::string& path);
int run_test(const std::string& path, bool quiet);

// mksfx extract: the arguments after "extract".
int run_extract(const std::vector<std::string>& args);

// A build: the arguments after the program name.
int run_build(const std::vector<std::string>& args);

}  // namespace mksfx

#endif
