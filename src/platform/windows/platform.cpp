// Host services on Windows, over kernel32 alone: no C runtime.
//
// The self-extracting file is this program's own executable followed by the
// archive. The program finds its file with GetModuleFileNameW and reads the
// archive from where its own PE image ends in the file, which its section
// table tells: an archive appended to the executable, or to an MS-DOS
// program with this executable after it, starts right there.
//
// Handles: the core keeps 16-bit handles and takes 1 for standard output.
// Each is an index into a small table of Windows handles: 0 and 1 are
// standard input and output, files get the free slots from 3 on.
//
// Member names come from the archive, which is outside input, and they are
// MS-DOS names: bytes from 0x80 up are characters of the OEM code page.
// Every name is decoded to UTF-16 through that code page and resolved one
// component at a time from the current directory; a name that could leave
// it, reach a device, open a stream of a file or pass through a reparse
// point (a symbolic link, a junction) is never looked at, created, emptied
// or deleted.
#include "core/format_constants.h"
#include "platform/dos/reserved_names.h"
#include "platform/platform.h"
#include "platform/windows/name_fault.h"
#include "platform/windows/win32.h"
#include "window.h"

// The loader puts the image's headers at the image base.
extern "C" const uint8_t __ImageBase[];

static uint32_t little32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
static uint16_t little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The farthest end of a section's file bytes: where the executable ends in
// the file, and so where the archive begins. The headers are the ones the
// loader has just accepted for this very program.
uint32_t archive_offset() {
    const uint8_t* pe = __ImageBase + little32(__ImageBase + 0x3C);
    uint16_t sections = little16(pe + 6);
    const uint8_t* section = pe + 24 + little16(pe + 20);
    uint32_t end = 0;
    for (uint16_t i = 0; i < sections; ++i, section += 40) {
        uint32_t size = little32(section + 16), at = little32(section + 20);
        if (size != 0 && at + size > end) end = at + size;
    }
    return end;
}

// Windows is taken for a version-3 host: the program path first, then the
// name field in the current directory, and no version-2 place.
uint8_t get_version() { return 3; }
const char* version2_path() { return nullptr; }

// The program's path is UTF-16; the core passes paths as bytes. It gets
// this marker, which open_read knows, and nothing else is ever read from it.
static const char program_marker[] = "";
enum { PATH_CHARS = 1024 };
static WCHAR module_path[PATH_CHARS];

const char* program_path() {
    DWORD n = GetModuleFileNameW(nullptr, module_path, PATH_CHARS);
    return n != 0 && n < PATH_CHARS ? program_marker : nullptr;
}

// ---------------------------------------------------------------------------
// Handles.

enum { SLOTS = 8, FIRST_FILE_SLOT = 3 };
static HANDLE slots[SLOTS];

static bool take_slot(HANDLE h, handle_t* handle) {
    for (handle_t i = FIRST_FILE_SLOT; i < SLOTS; ++i)
        if (slots[i] == nullptr) {
            slots[i] = h;
            *handle = i;
            return true;
        }
    CloseHandle(h);
    return false;
}

static void close_slot(handle_t handle) {
    if (handle >= FIRST_FILE_SLOT && handle < SLOTS && slots[handle] != nullptr) {
        CloseHandle(slots[handle]);
        slots[handle] = nullptr;
    }
}

static HANDLE slot(handle_t handle) { return handle < SLOTS ? slots[handle] : nullptr; }

// ---------------------------------------------------------------------------
// Code page.

// The code page of MS-DOS names: the console's, when it is one that MS-DOS
// could have used, else the system's OEM code page.
static DWORD code_page;

static bool is_console(HANDLE h) {
    DWORD mode;
    return GetConsoleMode(h, &mode) != 0;
}

// ---------------------------------------------------------------------------
// Console.

static bool output_console, input_console;

// To a console, each character goes out as the UTF-16 character it is in
// the code page (a byte that leads a double-byte character waits for the
// next one), so that a name shows as the name of the file that was made,
// whatever code page the console is set to; elsewhere (a pipe, a file) the
// byte goes out as it is, as on every other host. One write per character,
// as the core asks; failures are not looked at. Once the control handler
// has begun (see Interrupts) nothing more is shown.
static char lead_byte;
static bool interrupted;

void put_char(uint8_t c) {
    if (__atomic_load_n(&interrupted, __ATOMIC_ACQUIRE)) return;
    HANDLE out = slots[STDOUT_HANDLE];
    DWORD done;
    if (!output_console) {
        WriteFile(out, &c, 1, &done, nullptr);
        return;
    }
    char bytes[2] = {lead_byte, static_cast<char>(c)};
    int count = lead_byte != 0 ? 2 : 1;
    lead_byte = 0;
    if (count == 1 && c >= 0x80 && IsDBCSLeadByteEx(code_page, c)) {
        lead_byte = static_cast<char>(c);
        return;
    }
    WCHAR w[2];
    int n = MultiByteToWideChar(code_page, 0, bytes + 2 - count, count, w, 2);
    if (n <= 0) w[0] = '?', n = 1;
    WriteConsoleW(out, w, static_cast<DWORD>(n), &done, nullptr);
}

// From the console, key presses that give a character, read without echo
// (ReadConsoleInputW echoes nothing); a key that gives none (a shift key,
// an arrow, a function key) is passed over, and a character outside ASCII
// comes as 0, which answers no prompt. Anything else (a pipe, a file) gives
// its bytes in order, as MS-DOS gives redirected input. When no more input
// can come the answer is N.
uint8_t get_key() {
    HANDLE in = slots[0];
    if (input_console) {
        for (;;) {
            INPUT_RECORD record;
            DWORD got;
            if (!ReadConsoleInputW(in, &record, 1, &got) || got != 1) return 'N';
            if (record.event_type != KEY_EVENT || !record.key.key_down || record.key.unicode_char == 0) continue;
            WCHAR w = record.key.unicode_char;
            return w < 0x80 ? static_cast<uint8_t>(w) : 0;
        }
    }
    uint8_t c;
    DWORD got;
    return ReadFile(in, &c, 1, &got, nullptr) && got == 1 ? c : 'N';
}

// ---------------------------------------------------------------------------
// Member names.

// The name being resolved, decoded, with "\\" between its components, and
// where its last component starts; room for the temporary file's name in
// place of that component.
enum { NAME_CHARS = MAX_NAME_LENGTH + 1, TEMP_CHARS = 17 };
static WCHAR path[NAME_CHARS + TEMP_CHARS];
static int leaf_at;

// The directories on the way to the name, held open from the walk until
// the member is done: a directory held open cannot be renamed, moved or
// replaced, nor can one above it, so nothing can swap a link in on the way.
enum { MAX_DEPTH = MAX_NAME_LENGTH / 2 + 1 };
static HANDLE held[MAX_DEPTH];
static int held_count;

static void release() {
    while (held_count > 0) CloseHandle(held[--held_count]);
}

static bool decode(const char* bytes, WCHAR* out, int chars) {
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, -1, out, chars) > 0;
}

// Whether path, as it stands, reaches an entry whose long name is another
// than component, its last component, in capitals alike: then the file
// system took the component for the short alias of an entry of another
// name (LONGFI~1.TXT for "Long file name.txt"), which the user never named,
// and a yes to its overwrite would cost them that file. Such a name is
// refused as a hostile one is. mksfx's prediction of a Windows run cannot
// tell this: the aliases are the target disk's own, known only here.
static WCHAR upper_component[NAME_CHARS], upper_found[260];

static bool reached_by_alias(const WCHAR* component) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(path, &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, component, -1, upper_component, NAME_CHARS);
    if (n <= 0 || LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, found.file_name, -1, upper_found, 260) != n)
        return true;
    for (int i = 0; i < n; ++i)
        if (upper_component[i] != upper_found[i]) return true;
    return false;
}

// Decodes name into path and opens each directory on the way, refusing
// any that is a reparse point or no directory, and any component that
// reaches an entry only through its short alias. The MS-DOS rules come
// first, so that an archive made for MS-DOS is refused alike here (with
// Windows' two console names added to the devices), then Windows' own
// (name_fault.h), on the decoded name.
static bool walk(const char* name) {
    const char* entry;
    char digit;
    if (dos_name_fault(name, &entry, &digit, windows_reserved_bases) != DOS_NAME_SAFE) return false;
    const WCHAR* component;
    if (!decode(name, path, NAME_CHARS) || windows_name_fault(path, &component) != WINDOWS_NAME_SAFE) return false;
    for (WCHAR* p = path; *p != 0; ++p)
        if (*p == '/') *p = '\\';
    leaf_at = 0;
    for (int i = 0; path[i] != 0; ++i) {
        if (path[i] != '\\') continue;
        path[i] = 0;
        if (reached_by_alias(path + leaf_at)) {
            release();
            return false;
        }
        HANDLE dir = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        path[i] = '\\';
        if (dir == INVALID_HANDLE_VALUE) break;
        held[held_count++] = dir;
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(dir, &info) ||
            (info.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_DIRECTORY)
            break;
        leaf_at = i + 1;
        if (path[leaf_at] == 0) break;
    }
    for (int i = leaf_at; path[i] != 0; ++i)
        if (path[i] == '\\') {
            release();
            return false;
        }
    if (reached_by_alias(path + leaf_at)) {
        release();
        return false;
    }
    return true;
}

// What stands under the name: nothing, or attributes. A reparse point
// counts as nothing there: it could only be written through, and that is
// refused below.
static DWORD attributes() { return GetFileAttributesW(path); }

bool query_attributes(const char* name) {
    bool exists = false;
    if (walk(name)) {
        DWORD a = attributes();
        exists = a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    release();
    return exists;
}

// ---------------------------------------------------------------------------
// Output files.
//
// A member is written to a new file beside its name, "KIVSFX$." and eight
// hex digits (a base no member may have), and moved onto the name with
// MoveFileExW once it is whole. Until then the file under the name keeps
// its bytes and time; a failed member, an error exit, Ctrl-C, Ctrl-Break
// and the console window's closing remove the new file. The move replaces
// the name's directory entry, so a hard link there is replaced rather than
// written through.
//
// The console's control handler runs on a thread of its own; the lock
// keeps it from removing the file while it is being created or moved,
// and it ends the process while it holds it.
static CRITICAL_SECTION lock;
static WCHAR temp_path[NAME_CHARS + TEMP_CHARS];
static handle_t temp_handle;
static volatile bool temp_pending;
static bool replacing;

static void remove_temp() {
    if (!temp_pending) return;
    close_slot(temp_handle);
    DeleteFileW(temp_path);
    temp_pending = false;
}

// Only a regular file that opens for writing is replaced, and only when the
// user said so; anything else under the name (a directory, a device, a
// reparse point, a read-only file) is refused. The read-only attribute is
// looked at itself too: an administrator's open for writing may pass it.
static bool may_take_name(bool replace) {
    DWORD a = attributes();
    if (a == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    const DWORD not_file = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                           FILE_ATTRIBUTE_REPARSE_POINT;
    if (!replace || (a & not_file)) return false;
    HANDLE old = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (old == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool file = GetFileType(old) == FILE_TYPE_DISK && GetFileInformationByHandle(old, &info) &&
                !(info.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    CloseHandle(old);
    replacing = true;
    return file;
}

static bool create_temp(handle_t* handle) {
    for (int i = 0; i < leaf_at; ++i) temp_path[i] = path[i];
    static const char base[] = KIV_DOS_TEMP_BASE ".";
    int at = leaf_at;
    for (const char* b = base; *b != 0; ++b) temp_path[at++] = static_cast<WCHAR>(*b);
    temp_path[at + 8] = 0;
    DWORD number = GetCurrentProcessId();
    for (int tries = 0; tries < 64; ++tries, ++number) {
        for (int i = 0; i < 8; ++i) temp_path[at + i] = static_cast<WCHAR>("0123456789ABCDEF"[(number >> (28 - 4 * i)) & 15]);
        EnterCriticalSection(&lock);
        HANDLE h = CreateFileW(temp_path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_ARCHIVE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        bool made = h != INVALID_HANDLE_VALUE && take_slot(h, handle);
        if (made) temp_handle = *handle, temp_pending = true;
        DWORD error = GetLastError();
        LeaveCriticalSection(&lock);
        if (made) return true;
        if (h != INVALID_HANDLE_VALUE || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) return false;
    }
    return false;
}

bool create_file(const char* name, bool replace, handle_t* handle) {
    replacing = false;
    if (walk(name) && may_take_name(replace) && create_temp(handle)) return true;
    release();
    return false;
}

// Without the user's yes the move takes the name only while it is free: a
// file that came there since keeps its place and bytes.
bool commit_file() {
    EnterCriticalSection(&lock);
    close_slot(temp_handle);
    bool moved = MoveFileExW(temp_path, path, replacing ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
    if (moved) temp_pending = false;
    LeaveCriticalSection(&lock);
    if (moved) release();
    return moved;
}

// Our own file is read only, by a path the program chose (its own module's
// or the name field's); the name field's must name a file on a disk, not a
// device that would wait for input.
bool open_read(const char* p, handle_t* handle) {
    static WCHAR field_path[NAME_FIELD_SIZE + 1];
    const WCHAR* wide = module_path;
    if (p != program_marker) {
        if (!decode(p, field_path, NAME_FIELD_SIZE + 1)) return false;
        wide = field_path;
    }
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return false;
    }
    return take_slot(h, handle);
}

// ---------------------------------------------------------------------------
// Data.

// Reads and writes go on after a partial transfer until the count is done,
// the file ends or the call fails; a short count is all the caller sees.
static uint16_t transfer_in(handle_t handle, uint8_t* buf, uint16_t count) {
    uint16_t done = 0;
    while (done < count) {
        DWORD n;
        if (!ReadFile(slot(handle), buf + done, count - done, &n, nullptr) || n == 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return done;
}

uint16_t read_file(handle_t handle, void* buf, uint16_t count) {
    return transfer_in(handle, static_cast<uint8_t*>(buf), count);
}

uint16_t read_window(handle_t handle, uint16_t start, uint16_t count) {
    return transfer_in(handle, window_at(start), count);
}

uint16_t write_window(handle_t handle, uint16_t start, uint16_t count) {
    const uint8_t* p = window_at(start);
    uint16_t done = 0;
    while (done < count) {
        DWORD n;
        if (!WriteFile(slot(handle), p + done, count - done, &n, nullptr) || n == 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return done;
}

// SetFilePointer takes the high half through a pointer; given one, the low
// half counts as unsigned.
static bool seek(handle_t handle, uint32_t offset, DWORD from) {
    int32_t high = 0;
    DWORD at = SetFilePointer(slot(handle), static_cast<int32_t>(offset), &high, from);
    return at != INVALID_SET_FILE_POINTER || GetLastError() == 0;
}

bool seek_start(handle_t handle, uint32_t offset) { return seek(handle, offset, FILE_BEGIN); }

void seek_forward(handle_t handle, uint32_t offset) { seek(handle, offset, FILE_CURRENT); }

// ---------------------------------------------------------------------------
// File time.

// The MS-DOS words name a local time. It is taken by the time zone's rule
// for that date (not today's offset, as LocalFileTimeToFileTime would), so
// that a summer date made in winter comes out as on the hosts over Linux.
// A stamp that names no real time (a field out of range, an hour skipped
// by a clock change) leaves the file's time as it is: it must come back
// unchanged from universal time to local time.
static bool same_time(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

void set_file_time(handle_t handle, uint16_t time, uint16_t date) {
    SYSTEMTIME local = {};
    local.year = static_cast<WORD>(1980 + (date >> 9));
    local.month = static_cast<WORD>((date >> 5) & 0x0F);
    local.day = static_cast<WORD>(date & 0x1F);
    local.hour = static_cast<WORD>(time >> 11);
    local.minute = static_cast<WORD>((time >> 5) & 0x3F);
    local.second = static_cast<WORD>((time & 0x1F) * 2);
    FILETIME check, when;
    SYSTEMTIME universal, back;
    if (!SystemTimeToFileTime(&local, &check) || !TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &back) || !same_time(local, back) ||
        !SystemTimeToFileTime(&universal, &when))
        return;
    SetFileTime(slot(handle), nullptr, nullptr, &when);
}

[[noreturn]] void terminate(uint8_t code) {
    EnterCriticalSection(&lock);
    remove_temp();
    ExitProcess(code);
}

// ---------------------------------------------------------------------------
// Interrupts.

// Ctrl-C, Ctrl-Break, the console window's closing, a log-off or a
// shutdown end the run as an error does, with exit code 1, but not before
// the member's unfinished file is removed. The handler runs on a thread of
// its own while the program goes on; it takes the lock and never gives it
// back, so the program cannot create or move a file once it has begun.
// It closes the file before deleting it, as terminate does: a file deleted
// while a handle to it is open goes only when that handle closes, and the
// handles a process leaves may close after its exit has been seen, so the
// program's caller could find the file still there. The program's next
// write to it then fails; the console is silenced first, so that this
// failure shows no message before the handler ends the process.
static BOOL __stdcall on_console_event(DWORD) {
    EnterCriticalSection(&lock);
    __atomic_store_n(&interrupted, true, __ATOMIC_SEQ_CST);
    remove_temp();
    ExitProcess(1);
}

// ---------------------------------------------------------------------------
// Start-up.

extern "C" [[noreturn]] void __stdcall start() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    InitializeCriticalSection(&lock);
    SetConsoleCtrlHandler(on_console_event, 1);
    slots[0] = GetStdHandle(STD_INPUT_HANDLE);
    slots[STDOUT_HANDLE] = GetStdHandle(STD_OUTPUT_HANDLE);
    input_console = is_console(slots[0]);
    output_console = is_console(slots[STDOUT_HANDLE]);
    code_page = GetConsoleOutputCP();
    if (code_page == 0 || code_page == CP_UTF8) code_page = GetOEMCP();
    stub_main();
}
