// What the extractor will do with a member's name, worked out without
// running it: `mksfx test` says from it beforehand which member a run stops
// at and why, and `mksfx extract` creates only the names it lets through
// (its host asks it before each name is looked up or created), so that the
// two commands cannot disagree about a name.
#ifndef MKSFX_EXTRACTOR_NAME_FATE_H
#define MKSFX_EXTRACTOR_NAME_FATE_H

#include <string>

namespace mksfx {

struct NameFate {
    enum Kind { FILE, NOTICE, DIRECTORY_ENTRY, REFUSED } kind = FILE;
    // REFUSED: why, as words that follow "name refused: " or stand before
    // the outcome ("a \"..\" component in its name")...
    std::string why;
    // ...and what the extractor then does ("the extractor stops at it with
    // \"Write Error\"").
    std::string outcome;
    // FILE: the directory it goes into ("" for the current one), components
    // as the name gives them, which the extractor does not create.
    std::string directory;
    // FILE: the file it names, in the form the host compares names in
    // (empty and "." components dropped; on MS-DOS "\" for "/" and capitals
    // for small letters), so that two members of one file compare equal.
    // Its separator is key_separator(dos).
    std::string key;
};

inline char key_separator(bool dos) { return dos ? '\\' : '/'; }

// The extractor's rules for a member's name, on the stubs a file is made
// for: the MS-DOS stub (dos), the Windows stub (windows), both in one file
// (dos and windows: a name must pass the rules of both), or the Linux one
// (neither). The key of a Windows file is as an MS-DOS one's: "\" and
// capitals, for Windows too takes names in either case for one file; its
// separator is key_separator(dos || windows).
NameFate member_fate(const std::string& name, bool dos, bool windows = false);

// Why `name` cannot be a member's name, or "" when it can: the extractor's
// rules (member_fate) first, then the builder's stricter ones.
std::string member_name_problem(const std::string& name, bool dos, bool windows = false);

}  // namespace mksfx

#endif
