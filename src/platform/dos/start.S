// Entry point of the MS-DOS stub.
//
// The executable header makes CS and SS the program segment prefix's own
// segment (relative segment 0xFFF0), enters at 0x100 and sets SP to the top
// of the stack area after the data; DOS leaves DS and ES on the prefix too.
// So code, constants, data and stack share one 64 KB segment whose offsets
// are the link addresses. Only the window lives outside it, in the segment
// that GS names from here on.
//
// Compiled code addresses the stack through ESP with 32-bit offsets, so the
// upper half of ESP, which the loader never sets, is cleared first.
//
// DOS hands over memory as an earlier program left it. The window and the
// data are cleared, so that what a broken or cut-short member decodes from
// never-written bytes (a match reaching back before the first member, the
// input buffer's filler, a short header read) is the same on every run and
// the same as on hosts whose zero-filled data the core was also built for.
// The data goes first, the window last: MS-DOS 2 leaves the program's path
// in what becomes the window's last kilobyte, and it is copied out (into
// the data) in between.
//
// Ctrl-C and Ctrl-Break end a program through int 23h, which DOS issues in
// the middle of a console call (a progress dot, a key read). The handler
// here ends the run through terminate(1), which removes a member's
// unfinished file first; DOS puts its own vector back when the program ends.
// It is entered on our stack, with the segments the interrupted call had,
// and never returns. DS is set again first: a call made with DS on the
// window (a read or write of window bytes) may be the one that notices the
// break.
        .code16
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        cld
        movzwl  %sp, %esp
        xorw    %ax, %ax
        movw    $__bss_start, %di
        movw    $__bss_words, %cx
        rep stosw
        calll   save_version2_path
        movw    %cs, %ax
        addw    $__window_paragraph, %ax
        movw    %ax, %gs
        movw    %ax, %es
        xorw    %ax, %ax
        xorw    %di, %di
        movw    $0x8000, %cx
        rep stosw
        pushw   %ds
        popw    %es
        movw    $0x2523, %ax
        movw    $on_break, %dx
        int     $0x21
        jmp     stub_main

on_break:
        movzwl  %sp, %esp
        pushw   %cs
        popw    %ds
        movb    $1, %al
        jmp     terminate
