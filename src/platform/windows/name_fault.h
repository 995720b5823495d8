// Why the Windows stub refuses a member name on top of the MS-DOS rules,
// or WINDOWS_NAME_SAFE: one rule for the stub, over the name decoded to
// UTF-16, and for mksfx's prediction of it, over the name's characters
// in code page 437. Freestanding, for the stub's own build.
//
// Win32 cannot hold or reads otherwise the characters <>:"|?* and the
// control characters (":" would open a stream of a file), and it drops a
// dot or a blank that ends a component, so that the file made would bear
// another name than the one shown; an empty component would make the name
// a different path. Newer Windows takes COM and LPT followed by a
// superscript digit (U+00B9, U+00B2, U+00B3) for devices, with any
// extension.
#ifndef KIV_WINDOWS_NAME_FAULT_H
#define KIV_WINDOWS_NAME_FAULT_H

enum WindowsNameFault {
    WINDOWS_NAME_SAFE,
    WINDOWS_NAME_CHARACTER,       // one of <>:"|?* or a control character
    WINDOWS_NAME_EMPTY_COMPONENT, // nothing between two separators, or at an end
    WINDOWS_NAME_TRAILING,        // a component ends in a dot or a blank
    WINDOWS_NAME_DEVICE,          // COM or LPT and a superscript digit
};

template <class C>
inline bool windows_separator(C c) {
    return c == '\\' || c == '/';
}

// The first fault from the start of the zero-ended name; at
// WINDOWS_NAME_DEVICE and WINDOWS_NAME_TRAILING *component points at the
// component's start.
template <class C>
inline WindowsNameFault windows_name_fault(const C* name, const C** component) {
    const C* start = name;
    for (const C* p = name;; ++p) {
        C c = *p;
        if (c == 0 || windows_separator(c)) {
            *component = start;
            if (p == start) return WINDOWS_NAME_EMPTY_COMPONENT;
            if (p[-1] == '.' || p[-1] == ' ') return WINDOWS_NAME_TRAILING;
            if (p - start >= 4 && (start[3] == 0xB9 || start[3] == 0xB2 || start[3] == 0xB3) &&
                (start[4] == 0 || start[4] == '.' || start[4] == ' ' || windows_separator(start[4]))) {
                C a = static_cast<C>(start[0] & 0xDF), b = static_cast<C>(start[1] & 0xDF),
                  d = static_cast<C>(start[2] & 0xDF);
                if ((a == 'C' && b == 'O' && d == 'M') || (a == 'L' && b == 'P' && d == 'T')) return WINDOWS_NAME_DEVICE;
            }
            if (c == 0) return WINDOWS_NAME_SAFE;
            start = p + 1;
        } else if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') {
            return WINDOWS_NAME_CHARACTER;
        }
    }
}

#endif
