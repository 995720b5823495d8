// Self-extracting files: the names of the stub's field and of members,
// members written from their inputs, and the listing of `list`.
#ifndef MKSFX_ARCHIVE_MEMBER_WRITER_H
#define MKSFX_ARCHIVE_MEMBER_WRITER_H

#include <string>
#include <vector>

#include "archive/byte_streams.h"
#include "archive/member_header.h"
#include "compress/stream_compressor.h"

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

// Why `name` cannot be the output file's name, or "" when it can: with
// dos, it must be an MS-DOS name, which the name field holds whole (the
// MS-DOS stub finds its own file by it); otherwise any name but an empty
// one.
std::string name_field_problem(const std::string& name, bool dos);

// What the name field holds for an output file named `name` (one that
// name_field_problem accepts): the name itself when it fits the field (at
// most 12 bytes, no control characters), otherwise nothing. The Linux stub
// finds its own file through /proc/self/exe and opens the name in the
// field only when /proc is missing; a longer name cut to 12 bytes could
// then name another file, which the stub would take for its own archive,
// while an empty field opens nothing and the stub says "Rename to ".
std::string name_field_text(const std::string& name);

// Why `name` cannot be a member's name, or "" when it can.
std::string member_name_problem(const std::string& name, bool dos);

// Writes a member of `size` bytes read from source to sink: its header,
// then its data compressed with method (4, 5 or 6) as it is read, or stored
// (method 0) when that is asked for or compressing does not shrink the
// bytes (then the compressed data is dropped and the source read again),
// then its header again with the sizes and the CRC. Memory stays bounded
// whatever the size. *header is the header as written. False, with *error
// set, when the source or the sink fails.
bool write_member(const std::string& name, uint16_t time, uint16_t date, uint64_t size, int method,
                  const CompressOptions& options, InputSource* source, ByteSink* sink, MemberHeader* header,
                  std::string* error);

// A member made from bytes in memory, as write_member makes it.
struct Member {
    MemberHeader header;
    Bytes data;
    int method = 0;
};
Member make_member(const std::string& name, const Bytes& content, uint16_t time, uint16_t date,
                   int method, const CompressOptions& options);

// The listing of `list`: one line per member, a total line. verbose (list
// -v) adds each header's CRC-16, level byte and attribute byte.
std::string listing(const std::vector<MemberInfo>& members, bool verbose = false);

// "2026-12-22 11:30:44" from MS-DOS packed words.
std::string format_dos_time(uint16_t time, uint16_t date);

}  // namespace mksfx

#endif
