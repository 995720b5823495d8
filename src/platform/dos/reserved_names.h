// The bases that MS-DOS takes for devices in every directory, whatever the
// extension (a file "CON.TXT" is the console, "PRN" the printer), and the
// base of the MS-DOS extractor's temporary files, refused so that no member
// can be one of them: one list for the reference host, the Windows stub
// (which adds Windows' own two) and the builder's name rules.
// Freestanding: the 16-bit reference build and the Windows stub include it.
#ifndef KIV_DOS_RESERVED_NAMES_H
#define KIV_DOS_RESERVED_NAMES_H

#include <stdint.h>

#include "core/format_constants.h"

// Zero-ended entries, ended by an empty one; "#" stands for a digit 1 to 9.
#define KIV_DOS_RESERVED_BASES "CON\0PRN\0AUX\0NUL\0CLOCK$\0COM#\0LPT#\0" KIV_DOS_TEMP_BASE "\0"
static const char dos_reserved_bases[] = KIV_DOS_RESERVED_BASES;
// Windows takes the same bases for devices, and two more: its console's
// input and output.
static const char windows_reserved_bases[] = KIV_DOS_RESERVED_BASES "CONIN$\0CONOUT$\0";

// The entry that the component at p, up to a ".", a separator or a zero
// byte, is in either case, or 0 when it is none. Blanks are passed over:
// DOS pads a base with blanks to compare it with a device's name ("CON " is
// the console), and DOSBox drops them from names ("C ON" is the console
// there). Folding both sides with 0xDF also pairs some punctuation ("^"
// with "~"), which only refuses a few more names that hold no letter of the
// table. The digit that a "#" matched goes to *digit. list is one of the
// two lists above.
inline const char* dos_reserved_base(const char* p, char* digit, const char* list = dos_reserved_bases) {
    for (const char* entry = list; *entry != 0;) {
        const char* q = p;
        const char* r = entry;
        for (;;) {
            uint8_t c;
            do c = static_cast<uint8_t>(*q++);
            while (c == ' ');
            if (c == '.' || c == '\\' || c == '/') c = 0;
            uint8_t want = static_cast<uint8_t>(*r++);
            if (want == '#') {
                if (static_cast<uint8_t>(c - '1') >= 9) break;
                *digit = static_cast<char>(c);
            } else if (((c ^ want) & 0xDF) != 0) {
                break;
            }
            if (want == 0) return entry;
        }
        while (*entry++ != 0) {
        }
    }
    return 0;
}

// Why a member name could place the file outside the current directory or
// reach a device on MS-DOS, in the order the MS-DOS extractor looks: the
// empty name, which names no file at all; a reserved base in the first
// component; then, in one pass, a colon anywhere (second it names a drive,
// elsewhere it makes no file name DOS would create), a ".." component, a
// leading separator, a reserved base in a later component, and a last
// component that is "." or nothing, which names the directory it ends in
// rather than a file (DOS finds the directory, and the stub would ask to
// overwrite it). `dots` counts the dots that open the current component,
// and 3 stands for "something else came", so 2 at a separator or at the
// end is a "..", and 0 or 1 at the end no file. The reserved entry matched
// goes to *entry, its digit to *digit.
enum DosNameFault {
    DOS_NAME_SAFE,
    DOS_NAME_EMPTY,
    DOS_NAME_RESERVED,
    DOS_NAME_DRIVE,
    DOS_NAME_PARENT,
    DOS_NAME_ABSOLUTE,
    DOS_NAME_NO_FILE,
};

inline DosNameFault dos_name_fault(const char* name, const char** entry, char* digit,
                                   const char* list = dos_reserved_bases) {
    if (*name == 0) return DOS_NAME_EMPTY;
    if ((*entry = dos_reserved_base(name, digit, list)) != 0) return DOS_NAME_RESERVED;
    uint8_t dots = 0;
    for (const char* p = name;; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (c == ':') return DOS_NAME_DRIVE;
        if (c == 0 || c == '\\' || c == '/') {
            if (dots == 2) return DOS_NAME_PARENT;
            // A separator that ends an empty first component leads the name.
            if (c != 0 && p == name) return DOS_NAME_ABSOLUTE;
            if (c == 0) return dots < 2 ? DOS_NAME_NO_FILE : DOS_NAME_SAFE;
            if ((*entry = dos_reserved_base(p + 1, digit, list)) != 0) return DOS_NAME_RESERVED;
            dots = 0;
        } else {
            dots = (c == '.' && dots < 2) ? static_cast<uint8_t>(dots + 1) : 3;
        }
    }
}

#endif
