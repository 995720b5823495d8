#include "cli/option_scanner.h"

#include <cstdio>

#include "archive/names.h"

namespace mksfx {

namespace {

// The scan of one command line: the words, where it is, and what it found.
struct Scan {
    const std::vector<std::string>& args;
    const CommandDef& command;
    std::vector<Scanned>* words;
    size_t next = 0;  // the word after the one being read

    // A usage error, its message led by the command's name.
    int error(const std::string& message) const {
        std::string lead = *command.name ? std::string(command.name) + ": " : "";
        return usage_error(lead + message, command.name);
    }
    int help() const {
        std::fputs(command.help, stdout);
        return 0;
    }
    void add(const OptionDef* option, std::string value) {
        Scanned w;
        w.option = option;
        w.value = std::move(value);
        words->push_back(std::move(w));
    }
    // An option's value from the next word; false when there is none.
    bool take_next(const OptionDef& option) {
        if (next >= args.size()) return false;
        add(&option, args[next++]);
        return true;
    }
};

const OptionDef* find_long(const CommandDef& c, const std::string& name) {
    for (size_t i = 0; i < c.option_count; ++i)
        if (c.options[i].long_name && name == c.options[i].long_name) return &c.options[i];
    return nullptr;
}

const OptionDef* find_short(const CommandDef& c, char name) {
    for (size_t i = 0; i < c.option_count; ++i)
        if (c.options[i].short_name == name) return &c.options[i];
    return nullptr;
}

// "--name", "--name=value" or "--name value". -1, or the exit code.
int scan_long(Scan& s, const std::string& word) {
    size_t equals = word.find('=');
    std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    if (name == "help") return s.help();
    const OptionDef* o = find_long(s.command, name);
    if (!o) return s.error("unknown option '" + printable_name(word.substr(0, equals)) + "'");
    if (!o->value && equals != std::string::npos) return s.error("option '--" + printable_name(name) + "' takes no value");
    if (!o->value) s.add(o, "");
    else if (equals != std::string::npos) s.add(o, word.substr(equals + 1));
    else if (!s.take_next(*o)) return s.error(option_shown(*o) + " needs " + o->value);
    return -1;
}

// "-abc": flags one after another; one that takes a value takes the rest
// of the word ("-m6", "-qoOUT"), or the next word when nothing is left.
int scan_short(Scan& s, const std::string& word) {
    for (size_t at = 1; at < word.size(); ++at) {
        if (word[at] == 'h') return s.help();
        const OptionDef* o = find_short(s.command, word[at]);
        if (!o) return s.error("unknown option '-" + printable_name(word.substr(at, 1)) + "'");
        if (!o->value) {
            s.add(o, "");
        } else if (at + 1 < word.size()) {
            s.add(o, word.substr(at + 1));
            return -1;
        } else if (!s.take_next(*o)) {
            return s.error(option_shown(*o) + " needs " + o->value);
        }
    }
    return -1;
}

}  // namespace

std::string option_shown(const OptionDef& option) {
    return option.short_name ? std::string("-") + option.short_name : std::string("--") + option.long_name;
}

int scan_options(const std::vector<std::string>& args, const CommandDef& command, std::vector<Scanned>* words) {
    Scan s{args, command, words};
    bool options_end = false;
    while (s.next < args.size()) {
        const std::string& word = args[s.next++];
        int code = -1;
        if (options_end || word.size() < 2 || word[0] != '-') {
            s.add(nullptr, word);
            words->back().after_options_end = options_end;
        } else if (word == "--") {
            options_end = true;
        } else {
            code = word[1] == '-' ? scan_long(s, word) : scan_short(s, word);
        }
        if (code >= 0) return code;
    }
    return -1;
}

int usage_error(const std::string& message, const std::string& command) {
    std::string help = command.empty() ? "mksfx --help" : "mksfx " + command + " --help";
    std::fprintf(stderr, "mksfx: %s\nTry '%s' for more information.\n", message.c_str(), help.c_str());
    return 2;
}

}  // namespace mksfx
