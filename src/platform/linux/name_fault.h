// Why the Linux stub refuses a member name before it walks it, or
// LINUX_NAME_SAFE: one rule for the stub and for mksfx's prediction of it.
// Freestanding, for the stub's own build.
//
// The archive format comes from MS-DOS, where "\" separates directories as
// "/" does and "X:" names a drive. Besides a leading "/" (an absolute
// name), the stub refuses what the MS-DOS stub would take for a way out of
// the current directory: a leading "\", a colon anywhere and a ".."
// component between "/" or "\" separators, so that one archive gives one
// console on both hosts. The walk that follows (platform.cpp) then meets
// no ".." component, and an empty or "." one stays where it is.
#ifndef KIV_LINUX_NAME_FAULT_H
#define KIV_LINUX_NAME_FAULT_H

enum LinuxNameFault {
    LINUX_NAME_SAFE,
    LINUX_NAME_ABSOLUTE,      // a leading "/"
    LINUX_NAME_DOS_ABSOLUTE,  // a leading "\"
    LINUX_NAME_DRIVE,         // a ":"
    LINUX_NAME_PARENT,        // a ".." component
};

// The first fault from the start of the zero-ended name.
inline LinuxNameFault linux_name_fault(const char* name) {
    if (*name == '/') return LINUX_NAME_ABSOLUTE;
    if (*name == '\\') return LINUX_NAME_DOS_ABSOLUTE;
    for (const char* p = name;; ++p) {
        if (*p == ':') return LINUX_NAME_DRIVE;
        bool start = p == name || p[-1] == '/' || p[-1] == '\\';
        if (start && p[0] == '.' && p[1] == '.' && (p[2] == 0 || p[2] == '/' || p[2] == '\\')) return LINUX_NAME_PARENT;
        if (*p == 0) return LINUX_NAME_SAFE;
    }
}

#endif
