// Names: MS-DOS's rules for them (8.3, devices), the bytes a terminal
// obeys, and the form in which mksfx prints any name, so that a hostile one
// cannot reach the terminal as commands.
#ifndef MKSFX_ARCHIVE_NAMES_H
#define MKSFX_ARCHIVE_NAMES_H

#include <string>

namespace mksfx {

// The notice member's name: shown by the extractor, never written to disk.
inline const std::string& notice_name() {
    static const std::string name = "!";
    return name;
}

// An MS-DOS file name: a base of 1 to 8 characters and an optional
// extension of 1 to 3 after one dot, of the characters MS-DOS accepts in
// names (letters of either case, digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~ and
// bytes from 128 up), and not a device name (CON, AUX, PRN, NUL, COM1 to
// COM9, LPT1 to LPT9, CLOCK$), with or without an extension: MS-DOS opens
// the device for such a name, whatever directory it is in.
bool is_dos_name(const std::string& name);

// A reserved entry of MS-DOS's table (platform/dos/reserved_names.h) as
// the device it names, its "#" the digit matched ("COM3").
std::string dos_device(const char* entry, char digit);

// The MS-DOS device that the first component of name stands for ("CON" for
// "con.txt", "LPT3" for "Lpt3.X"), or "" when it stands for none.
std::string dos_device_name(const std::string& name);

// A control byte (below 0x20, and 0x7F): what reaches a terminal as a
// command, and what the extractors refuse in names.
inline bool is_control_byte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The same, of any byte of name.
inline bool has_control_byte(const std::string& name) {
    for (char c : name)
        if (is_control_byte(c)) return true;
    return false;
}

// A byte that a terminal may take for a command: a control byte, or one of
// the C1 controls 0x80 to 0x9F, which a terminal in an 8-bit mode obeys as
// the escape sequences they stand for (0x9B opens one as ESC [ does). The
// extractors keep C1 bytes in names (on MS-DOS they are letters of the
// code page); only what mksfx prints escapes them, inside a UTF-8
// character too, where an 8-bit terminal would still obey them.
inline bool is_terminal_control(char c) {
    return is_control_byte(c) || (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F);
}

// A name as mksfx prints it in its reports: the bytes of
// is_terminal_control and backslashes escaped as \xNN and \\, so that a
// hostile name cannot reach the terminal as commands; every other byte as
// it is.
std::string printable_name(const std::string& name);

}  // namespace mksfx

#endif
