// Host services on MS-DOS: each call is one int 21h function.
//
// Code, data and stack share the program segment prefix's segment, so DS
// already names every near buffer the core passes; only the window (GS) and
// the memory where DOS keeps the program's path lie elsewhere. Handles,
// counts and offsets are 16-bit throughout: the registers DOS takes are
// 16-bit, and every 32-bit operation costs an operand-size prefix here.
//
// A failed call sets the carry flag; the flag is read straight into a bool.
#include "core/format_constants.h"
#include "platform/dos/reserved_names.h"
#include "platform/platform.h"

// Words of the program segment prefix (addresses 2 and 44, set by the
// linker script): the paragraph just past the program's memory, and the
// paragraph of its environment block.
extern "C" const uint16_t psp_memory_top;
extern "C" const uint16_t psp_environment;
// The file size declared by the executable header; the archive follows.
extern "C" char __archive_offset[];

// Address space 257 is FS-relative, as 256 (the window) is GS-relative: the
// far texts are read through FS, loaded with their segment just before.
typedef __attribute__((address_space(257))) const uint8_t far_byte;
typedef __attribute__((address_space(257))) const uint16_t far_word;

void put_char(uint8_t c) {
    uint16_t ax = 0x0200;
    asm volatile("int $0x21" : "+a"(ax) : "d"(c) : "memory");
}

uint8_t get_key() {
    uint16_t ax = 0x0800;
    asm volatile("int $0x21" : "+a"(ax) : : "memory");
    return static_cast<uint8_t>(ax);
}

// The version also chooses how the temporary output files are created
// (below), so it is kept.
static uint8_t dos_version;

uint8_t get_version() {
    uint16_t ax = 0x3000;
    asm volatile("int $0x21" : "+a"(ax) : : "bx", "cx");
    return dos_version = static_cast<uint8_t>(ax);
}

// The stub is far smaller than 64 KB: taken as a 16-bit value, the offset's
// upper half is a known zero and the seek loads CX with a plain clear.
uint32_t archive_offset() { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(__archive_offset)); }

// The paths live in other segments (the environment block, the version-2
// place below the top of memory); the core wants near texts. DOS paths are
// far shorter than a buffer; a text that does not end inside one is no path
// and is not offered, rather than cut into a name that might open something
// else.
enum : uint16_t { PATH_BUFFER = 128 };
static char environment_path[PATH_BUFFER];
static char version2_buffer[PATH_BUFFER];
static const char* version2_text;

static void set_fs(uint16_t segment) { asm volatile("mov %0, %%fs" : : "r"(segment) : "memory"); }

static inline uint8_t far_at(uint16_t offset) { return *(far_byte*)(uint32_t)offset; }
static inline uint16_t far_word_at(uint16_t offset) { return *(far_word*)(uint32_t)offset; }

static const char* copy_far(uint16_t offset, char* buffer) {
    char* out = buffer;
    do {
        char c = static_cast<char>(far_at(offset++));
        *out++ = c;
        if (c == 0) return buffer;
    } while (out != buffer + PATH_BUFFER);
    return nullptr;
}

// The environment: zero-terminated strings closed by an empty one, then a
// word that is 1 when the program's full path follows (version 3 on). The
// scan looks for the first pair of zero bytes from the block's first byte,
// so a block that opens with one zero byte is not taken for an empty one;
// a pair of zero bytes is a zero word at any offset, odd ones included.
const char* program_path() {
    set_fs(psp_environment);
    uint16_t i = 0;
    while (far_word_at(i) != 0) ++i;
    if (far_word_at(static_cast<uint16_t>(i + 2)) != 1) return nullptr;
    return copy_far(static_cast<uint16_t>(i + 4), environment_path);
}

// MS-DOS 2 leaves the path at byte 9 of the paragraph 0x38 paragraphs below
// the top of the program's memory. That place lies inside the memory the
// header asks for, in the window's last kilobyte, so start-up copies the
// text before it clears the window; version2_path() hands out the copy.
extern "C" void save_version2_path() {
    set_fs(static_cast<uint16_t>(psp_memory_top - 0x38));
    version2_text = copy_far(9, version2_buffer);
}

const char* version2_path() { return version2_text; }

// Member names come from the archive and must land in the current directory:
// a drive ("X:"), a leading separator or a ".." component would place the
// file elsewhere, and a device name in any component would reach a device
// (reserved_names.h). Such names are treated as not there and as not
// creatable, and so is the empty name, which names no file at all.
static bool unsafe_name(const char* name) {
    const char* entry;
    char digit;
    return dos_name_fault(name, &entry, &digit) != DOS_NAME_SAFE;
}

bool open_read(const char* path, handle_t* handle) {
    uint16_t ax = 0x3D00;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(path) : "memory");
    *handle = ax;
    return !failed;
}

static void close_file(handle_t handle) {
    uint16_t ax = 0x3E00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle));
}

static bool delete_file(const char* name) {
    uint16_t ax = 0x4100;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(name) : "memory");
    return !failed;
}

// ---------------------------------------------------------------------------
// Output files.
//
// A member is written to a file of its own beside its name and takes the
// name once it is whole: create-new (5Bh) under a temporary name in the
// member's directory, and at the end the old file deleted (41h) and the new
// one renamed (56h). Until then a file under the name keeps its bytes;
// terminate(), and through it the Ctrl-C handler, removes a pending
// temporary file.
//
// Temporary names are "KIVSFX$.000" and on, in the member's directory: the
// base is refused as a member name, so no member can be one of them. One
// that exists (left by a run the power cut short) is passed over for the
// next number; 5Bh never replaces a file. MS-DOS 2 has no 5Bh (it answers
// a function it does not know with AL = 0 and no error): there an
// existence test (4300h) comes first and 3Ch creates the file, which is as
// safe, since nothing else runs while the stub does.
enum : uint16_t { PATH_LENGTH = 256, DOS_FILE_EXISTS = 0x50, DOS_FILE_NOT_FOUND = 2 };
static const char temp_leaf[] = KIV_DOS_TEMP_BASE ".000";
static char temp_path[PATH_LENGTH];
static handle_t temp_handle;
static bool temp_pending;
static bool replacing;
static const char* target;

// An existing file is replaced only where an in-place overwrite could have
// written it: it must open for writing (a read-only file or a directory
// does not). DOS keeps no permission bits to carry over.
// Nothing else runs while the stub does, so nothing can take the name
// between the existence test and the commit: replace is not needed here.
bool create_file(const char* name, bool, handle_t* handle) {
    if (unsafe_name(name)) return false;
    uint16_t ax = 0x3D01;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(name) : "memory");
    if (!failed) close_file(ax);
    else if (ax != DOS_FILE_NOT_FOUND) return false;
    replacing = !failed;
    target = name;

    char* out = temp_path;
    char* leaf = out;
    for (const char* p = name; *p != 0; ++p) {
        *out++ = *p;
        if (*p == '\\' || *p == '/') leaf = out;
    }
    const char* t = temp_leaf;
    while ((*leaf++ = *t++) != 0) {
    }
    char* digit = leaf - 2;  // the last of the three
    for (;;) {
        bool exists = false;
        if (dos_version < 3) {
            ax = 0x4300;
            asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(temp_path) : "cx", "memory");
            exists = !failed;
        }
        if (!exists) {
            ax = dos_version < 3 ? 0x3C00 : 0x5B00;
            asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "c"(uint16_t{0x20}), "d"(temp_path) : "memory");
            if (!failed) break;
            if (ax != DOS_FILE_EXISTS) return false;
        }
        if (++*digit > '9') {
            *digit = '0';
            if (++digit[-1] > '9') return false;
        }
    }
    temp_handle = *handle = ax;
    temp_pending = true;
    return true;
}

// Once the old file is deleted the temporary file holds the only copy, so
// from there on nothing removes it, even if the rename should fail.
bool commit_file() {
    close_file(temp_handle);
    if (replacing) {
        if (!delete_file(target)) return false;
        temp_pending = false;
    }
    uint16_t ax = 0x5600;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(temp_path), "D"(target) : "memory");
    if (failed) return false;
    temp_pending = false;
    return true;
}

uint16_t read_file(handle_t handle, void* buf, uint16_t count) {
    uint16_t ax = 0x3F00;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "b"(handle), "c"(count), "d"(buf) : "memory");
    return failed ? 0 : ax;
}

// The window calls run with DS on the window's segment for the call alone.
uint16_t read_window(handle_t handle, uint16_t start, uint16_t count) {
    uint16_t ax = 0x3F00;
    bool failed;
    asm volatile("push %%ds\n\tpush %%gs\n\tpop %%ds\n\tint $0x21\n\tpop %%ds"
                 : "+a"(ax), "=@ccc"(failed) : "b"(handle), "c"(count), "d"(start) : "memory");
    return failed ? 0 : ax;
}

uint16_t write_window(handle_t handle, uint16_t start, uint16_t count) {
    uint16_t ax = 0x4000;
    bool failed;
    asm volatile("push %%ds\n\tpush %%gs\n\tpop %%ds\n\tint $0x21\n\tpop %%ds"
                 : "+a"(ax), "=@ccc"(failed) : "b"(handle), "c"(count), "d"(start) : "memory");
    return failed ? 0 : ax;
}

// 42h takes the offset in CX:DX and gives the new position in DX:AX.
static bool seek(uint16_t ax, handle_t handle, uint32_t offset) {
    bool failed;
    uint16_t dx = static_cast<uint16_t>(offset);
    asm volatile("int $0x21"
                 : "+a"(ax), "+d"(dx), "=@ccc"(failed)
                 : "b"(handle), "c"(static_cast<uint16_t>(offset >> 16)));
    return !failed;
}

bool seek_start(handle_t handle, uint32_t offset) { return seek(0x4200, handle, offset); }

void seek_forward(handle_t handle, uint32_t offset) { seek(0x4201, handle, offset); }

bool query_attributes(const char* name) {
    if (unsafe_name(name)) return false;
    uint16_t ax = 0x4300;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(name) : "cx", "memory");
    return !failed;
}

void set_file_time(handle_t handle, uint16_t time, uint16_t date) {
    uint16_t ax = 0x5701;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle), "c"(time), "d"(date));
}

// Closed before it is deleted: DOS would write a deleted file's directory
// entry back when it closes the handle at the exit.
void terminate(uint8_t code) {
    if (temp_pending) {
        close_file(temp_handle);
        delete_file(temp_path);
    }
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)));
    __builtin_unreachable();
}
