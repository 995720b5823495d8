// The two memory routines the compiler calls for block clears and copies,
// for the stubs that link no C runtime to supply them (Windows, Linux): one
// string instruction each, so that no loop here can be turned back into a
// call to itself.
#include <stddef.h>

extern "C" void* memset(void* to, int value, size_t count) {
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return to;
}

extern "C" void* memcpy(void* to, const void* from, size_t count) {
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
    return to;
}
