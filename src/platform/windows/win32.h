// The few kernel32 calls and types the Windows stub uses, declared here so
// that the stub needs no Windows SDK: each as kernel32.dll exports it for
// 32-bit x86 (stdcall), imported through the library made from
// kernel32.def. Every call here exists on Windows XP and later.
#ifndef KIV_WIN32_H
#define KIV_WIN32_H

#include <stdint.h>

// Fixes the binary contract between the program and kernel32: scalar widths, record layouts, flag
// values and import signatures. The system reads and fills these records by byte offset, so field
// order and width matter while field names are free. Handles come from the open, find and
// standard-handle calls and are passed back to the others. A BOOL result is zero on failure, with
// the reason held by GetLastError until a later call replaces it.
typedef void* HANDLE;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int BOOL;
typedef wchar_t WCHAR;  // 16 bits on this target

// With stdcall the callee pops its arguments, so a parameter of the wrong size unbalances the
// stack; extern "C" keeps C++ mangling out of the imported name.
#define KIV_WINAPI extern "C" __declspec(dllimport) __stdcall

// Two halves rather than one uint64_t keep the alignment at 4; an 8-aligned field would move
// creation in the records below from offset 4 to 8.
struct FILETIME {
    DWORD low, high;
};

struct SYSTEMTIME {
    WORD year, month, day_of_week, day, hour, minute, second, milliseconds;
};

struct BY_HANDLE_FILE_INFORMATION {
    DWORD attributes;
    FILETIME creation, access, write;
    DWORD volume_serial, size_high, size_low, links, index_high, index_low;
};

struct KEY_EVENT_RECORD {
    BOOL key_down;
    WORD repeat_count, virtual_key, virtual_scan;
    WCHAR unicode_char;
    DWORD control_keys;
};

// Two padding bytes follow event_type, so the union starts at offset 4 and a record takes 20
// bytes. Read key only when event_type is KEY_EVENT.
struct INPUT_RECORD {
    WORD event_type;
    union {
        KEY_EVENT_RECORD key;
        uint8_t other[16];
    };
};

// The size is 592 bytes: 4 + 24 + 16 + 520 + 28. Both name arrays count their terminating zero.
struct WIN32_FIND_DATAW {
    DWORD attributes;
    FILETIME creation, access, write;
    DWORD size_high, size_low, reserved0, reserved1;
    WCHAR file_name[260];
    WCHAR alternate_file_name[14];
};

// Opaque here: only its size and alignment matter.
struct CRITICAL_SECTION {
    void* words[6];
};

// Windows runs this routine on a thread of its own, so state it shares with the main thread needs
// a lock.
typedef BOOL(__stdcall* HANDLER_ROUTINE)(DWORD);

// The unsigned underlying type lets values such as 0xFFFFFFFF fit and compare equal to a returned
// DWORD.
enum : DWORD {
    STD_INPUT_HANDLE = static_cast<DWORD>(-10),
    STD_OUTPUT_HANDLE = static_cast<DWORD>(-11),
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
    FILE_READ_ATTRIBUTES = 0x80,
    FILE_SHARE_READ = 1,
    FILE_SHARE_WRITE = 2,
    FILE_SHARE_DELETE = 4,
    CREATE_NEW = 1,
    OPEN_EXISTING = 3,
    FILE_ATTRIBUTE_READONLY = 0x01,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_DEVICE = 0x40,
    FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
    // Compare with this before testing single bits: all bits are set, so a failed query would also
    // pass as a directory.
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
    FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u,
    FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u,
    FILE_TYPE_DISK = 1,
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    // Also a valid low half when a high pointer is passed; only GetLastError then tells failure
    // apart.
    INVALID_SET_FILE_POINTER = 0xFFFFFFFFu,
    MOVEFILE_REPLACE_EXISTING = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_FILE_EXISTS = 80,
    ERROR_ALREADY_EXISTS = 183,
    KEY_EVENT = 1,
    MB_ERR_INVALID_CHARS = 8,
    CP_UTF8 = 65001,
    SEM_FAILCRITICALERRORS = 1,
    SEM_NOOPENFILEERRORBOX = 0x8000,
    LOCALE_INVARIANT = 0x7F,
    LCMAP_UPPERCASE = 0x200,
};

// CreateFileW and FindFirstFileW return this on failure, not null.
static HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(-1);

KIV_WINAPI HANDLE GetStdHandle(DWORD which);
KIV_WINAPI BOOL GetConsoleMode(HANDLE console, DWORD* mode);
KIV_WINAPI BOOL WriteConsoleW(HANDLE console, const WCHAR* text, DWORD count, DWORD* written, void* reserved);
KIV_WINAPI BOOL ReadConsoleInputW(HANDLE console, INPUT_RECORD* records, DWORD count, DWORD* read);
KIV_WINAPI DWORD GetConsoleOutputCP();
KIV_WINAPI DWORD GetOEMCP();
KIV_WINAPI int MultiByteToWideChar(DWORD code_page, DWORD flags, const char* text, int bytes, WCHAR* out, int chars);
KIV_WINAPI BOOL IsDBCSLeadByteEx(DWORD code_page, uint8_t byte);
KIV_WINAPI BOOL SetConsoleCtrlHandler(HANDLER_ROUTINE routine, BOOL add);
// A result equal to size means the path was cut short, and Windows XP then leaves it unterminated.
KIV_WINAPI DWORD GetModuleFileNameW(HANDLE module, WCHAR* path, DWORD size);
KIV_WINAPI HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD share, void* security, DWORD disposition,
                              DWORD flags, HANDLE template_file);
KIV_WINAPI BOOL CloseHandle(HANDLE handle);
KIV_WINAPI BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);
KIV_WINAPI BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);
KIV_WINAPI DWORD SetFilePointer(HANDLE file, int32_t low, int32_t* high, DWORD method);
KIV_WINAPI DWORD GetFileType(HANDLE file);
KIV_WINAPI DWORD GetFileAttributesW(const WCHAR* path);
KIV_WINAPI HANDLE FindFirstFileW(const WCHAR* path, WIN32_FIND_DATAW* found);
// Search handles are closed here, not with CloseHandle.
KIV_WINAPI BOOL FindClose(HANDLE find);
KIV_WINAPI int LCMapStringW(DWORD locale, DWORD flags, const WCHAR* in, int in_chars, WCHAR* out, int out_chars);
KIV_WINAPI BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
KIV_WINAPI BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags);
KIV_WINAPI BOOL DeleteFileW(const WCHAR* path);
KIV_WINAPI BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
KIV_WINAPI BOOL DosDateTimeToFileTime(WORD date, WORD time, FILETIME* out);
KIV_WINAPI BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out);
KIV_WINAPI BOOL SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out);
// A null zone means the system's current time zone, here and in the reverse call.
KIV_WINAPI BOOL TzSpecificLocalTimeToSystemTime(const void* zone, const SYSTEMTIME* local, SYSTEMTIME* universal);
KIV_WINAPI BOOL SystemTimeToTzSpecificLocalTime(const void* zone, const SYSTEMTIME* universal, SYSTEMTIME* local);
KIV_WINAPI DWORD GetLastError();
KIV_WINAPI DWORD GetCurrentProcessId();
KIV_WINAPI DWORD SetErrorMode(DWORD mode);
KIV_WINAPI void InitializeCriticalSection(CRITICAL_SECTION* section);
KIV_WINAPI void EnterCriticalSection(CRITICAL_SECTION* section);
KIV_WINAPI void LeaveCriticalSection(CRITICAL_SECTION* section);
KIV_WINAPI __declspec(noreturn) void ExitProcess(DWORD code);

#endif
