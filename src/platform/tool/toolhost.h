// The host of mksfx: the extraction core run over one member of a
// self-extracting file on disk, with memory that does not grow with the
// member.
//
// The core's positions are 32-bit, so it is run once per member over a view
// of the file: the member's header and data, read from the open file at a
// 64-bit offset, then a closing zero byte of the view's own. What the member
// extracts to goes where the run asks: counted and dropped (`mksfx test`),
// or into a file under a directory, written as the Linux stub writes it
// (a temporary file beside the name, renamed onto it once whole; on any
// failure the temporary file is removed and a file already under the name
// keeps its bytes and time). A notice member's text is handed on as it is
// decoded (its CRC is the caller's to keep), so that no text is held whole.
// The core's console output is kept in bounded form: its last bytes. The
// view holds that one member: once the core has read the member's data, or
// skipped it, the run ends (the core is put on the view's closing zero
// byte), and where the extractor would read its next header is reported,
// for the caller to walk on from.
//
// terminate() returns control to run() by longjmp: the core holds no
// resources of its own, so leaving its frames that way is safe.
#ifndef KIV_TOOLHOST_H
#define KIV_TOOLHOST_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace toolhost {

enum class Output {
    count,    // member files are counted and dropped; no name is looked up on disk
    extract,  // member files are written under dir_fd
};

enum class Question { overwrite, notice };

struct Member {
    int archive_fd = -1;        // the self-extracting file, open for reading
    uint64_t offset = 0;        // of the member's header in that file
    uint64_t length = 0;        // bytes of the view read from the file from offset on
    bool closing_zero = true;   // a zero byte follows them in the view
    bool dos = false;           // the file is for the MS-DOS stub: "\" separates directories too
    Output output = Output::count;
    int dir_fd = -1;            // Output::extract: the directory the names are resolved in

    // The stub's name rules, which live with mksfx's model of the extractor:
    // true when the stub the file was made for (dos or not) would refuse
    // `name`, as the core passes it, for a file. Asked before a name is
    // looked up or created; a refused name is not there and not creatable.
    // Unset, every name is refused. May throw std::bad_alloc only.
    bool (*refuses_name)(const char* name, bool dos) = nullptr;

    // The core's questions: true answers yes. Unset: overwrite is refused
    // and a notice is gone on from. Must not throw.
    bool (*ask)(Question question, void* context) = nullptr;
    // Notice text as it is decoded, in order. Must not throw.
    void (*notice)(const uint8_t* bytes, size_t count, void* context) = nullptr;
    // Bytes written so far to the member's file, after each write.
    void (*progress)(uint64_t written, void* context) = nullptr;
    void* context = nullptr;
};

struct Result {
    int exit_code = -1;          // the core's: 0 or 1
    std::string console;         // the last bytes the core printed (at most kConsoleKept)
    bool asked_overwrite = false;  // the name existed and the user was asked
    bool created = false;        // a file was begun for the member
    bool committed = false;      // and took the member's name
    uint64_t written = 0;        // bytes written to it
    bool name_refused = false;   // refuses_name refused the member's name
    // Where in the file the extractor would read its next header: where the
    // core stood once it had read the member's data or skipped it (a
    // compressed member's last fill, a stored member's original size, the
    // skip by the packed size after the answer N). 0 when the run ended
    // before that.
    uint64_t next_header = 0;
    // Why the host failed (a read or write error, a file in the way), in
    // words for a report; "" when the host had no part in it or only
    // refused the name (the rules' own words say why).
    std::string reason;
};

constexpr size_t kConsoleKept = 256;

// Runs the core over one member. Not reentrant: one run at a time. Throws
// std::bad_alloc, once the core has ended (and removed what it began), when
// an allocation failed during the run.
Result run(const Member& member);

// From now on the signals that end mksfx's writers (catch_writer_signals in
// platform/posix/signals.h) remove a pending temporary file before they end the
// process by their default action.
void install_signal_handlers();

}  // namespace toolhost

#endif
