// The one option scanner of every mksfx command: options anywhere among
// the operands, short ones grouped and with their values attached
// ("-qm0", "-oOUT"), long ones with "=VALUE" or the next word, "--" ending
// the options, "-" an operand, and -h/--help for each command.
#ifndef MKSFX_OPTION_SCANNER_H
#define MKSFX_OPTION_SCANNER_H

#include <cstddef>
#include <string>
#include <vector>

namespace mksfx {

// One option a command takes.
struct OptionDef {
    int id;                 // the command's own number for it
    char short_name;        // '\0': no short form
    const char* long_name;  // nullptr: no long form
    const char* value;      // what its value is ("a file name"), nullptr for none
};

// A command as the scanner sees it: its word ("" for the build), its
// options and its help text.
struct CommandDef {
    const char* name;
    const OptionDef* options;
    size_t option_count;
    const char* help;
};

// One word of a command line as scanned: an option with its value, or an
// operand (option null), and whether it came after "--".
struct Scanned {
    const OptionDef* option = nullptr;
    std::string value;
    bool after_options_end = false;
};

// How an option is named in messages: "-o" when it has a short form,
// "--stub" otherwise.
std::string option_shown(const OptionDef& option);

// Reads args (the words after the command's own) into *words, in order.
// Returns -1 when the words are read, 0 after -h or --help (the command's
// help printed on standard output), or 2 after a usage error, reported:
// an unknown option, a value missing, or one given to an option that takes
// none.
int scan_options(const std::vector<std::string>& args, const CommandDef& command, std::vector<Scanned>* words);

// "mksfx: MESSAGE" and a pointer to the command's help ("Try 'mksfx
// extract --help' ...", "Try 'mksfx --help' ..." for the build) on
// standard error; returns 2, the exit code of a usage error.
int usage_error(const std::string& message, const std::string& command = "");

}  // namespace mksfx

#endif
