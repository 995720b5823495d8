// Host services for the extraction core.
//
// The core never talks to an operating system itself: everything it needs from
// the outside world is one of the calls below. Each host (Linux, MS-DOS, the
// in-memory host of the tests, mksfx's own host for `test` and `extract`)
// supplies its own implementation, chosen at link time. The calls mirror the small set of
// MS-DOS int 21h functions the extractor was designed around, and promise no
// more than the core relies on.
#ifndef KIV_PLATFORM_H
#define KIV_PLATFORM_H

#include <stdint.h>

typedef uint16_t handle_t;

// Handle 1 is standard output; put_char writes to the same stream, and the two
// reach it in call order.
enum : handle_t { STDOUT_HANDLE = 1 };

// One character to standard output. CR and LF are passed through as they are.
void put_char(uint8_t c);

// The next key code, not echoed. An extended key gives 0 and then its scan
// code. When no more input can come, a host answers 'N'.
uint8_t get_key();

// The major version of the host system (a host without versions answers 3 or
// more, so that the program path is tried first).
uint8_t get_version();

// The path of the running program, when the host can tell it, else null.
const char* program_path();

// The path kept for the program by a version-2 host, else null.
const char* version2_path();

// The file offset at which the archive begins: the size of this stub file,
// fixed when the stub was built.
uint32_t archive_offset();

// Opens a file for reading. Returns false when it cannot be opened.
bool open_read(const char* path, handle_t* handle);

// Creates the output file of the member `name`: a new file in the same
// directory under a name that no member can have, which takes the member's
// name only through commit_file, once it is whole. Until then a file under
// the name keeps its bytes, mode and time. Returns false when the name
// cannot be created, or names something that could not be overwritten in
// place: a file that could not be opened for writing, a directory, a device
// and the like. One such file is pending at a time; terminate() removes it
// while it is, and so does a host's handler of an interrupt that ends the
// program, so no way out of a run leaves it behind.
//
// replace says whether the file under the name may be replaced: the user was
// asked and said yes. Without it, a file that takes the name between the
// existence test and the commit (on a host where another program can do
// that) is not replaced: the create or the commit fails instead.
bool create_file(const char* name, bool replace, handle_t* handle);

// Closes the pending file and puts it in the place of the member's name,
// replacing what was there when create_file was allowed to. Returns false
// when that cannot be done; the file then stays pending.
bool commit_file();

// Reads up to count bytes into buf and returns the count delivered: count,
// unless the file ended first or the read failed (0). Bytes not delivered
// keep their values.
uint16_t read_file(handle_t handle, void* buf, uint16_t count);

// The same, into the window from offset start (start + count <= 65536).
uint16_t read_window(handle_t handle, uint16_t start, uint16_t count);

// Writes count (1 to 65,280) window bytes from offset start. Returns the count
// written, which equals count unless the write failed.
uint16_t write_window(handle_t handle, uint16_t start, uint16_t count);

// Moves to offset from the start of the file. Returns false on failure.
bool seek_start(handle_t handle, uint32_t offset);

// Moves forward by offset from the current position. No result.
void seek_forward(handle_t handle, uint32_t offset);

// True when something of this name exists.
bool query_attributes(const char* name);

// Gives an open file the MS-DOS packed time and date words; they hold once
// the file is closed.
void set_file_time(handle_t handle, uint16_t time, uint16_t date);

// Ends the program with exit code 0 or 1, closing what is open and removing
// a pending output file. A plain symbol, so that a host's interrupt code in
// assembly can jump to it.
extern "C" [[noreturn]] void terminate(uint8_t code);

// The other way round: the program itself, which a host's start-up calls
// once its services are ready (banner, self-location, archive, member
// loop). It never returns. A plain symbol, so that start-up code in
// assembly can jump to it.
extern "C" [[noreturn]] void stub_main();

#endif
