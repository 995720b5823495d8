// BREAK.COM: runs X.EXE and breaks into it as Ctrl-C would, once it is
// writing a member. For the tests of the MS-DOS stub under DOSBox and
// DOSBox-X only.
//
// DOSBox 0.74 never issues int 23h for a redirected 0x03 key (nor for
// anything else a headless run can send), so this program does it: it
// hooks the timer tick (int 1Ch) and starts X.EXE; at the first tick at
// which the stub's temporary file KIVSFX$.000 exists in the current
// directory and has been for nine ticks more (half a second, some
// dots into the member), it acknowledges the timer interrupt and issues
// int 23h in the running program, which is what DOS does when it finds
// Ctrl-C in the middle of a console call. The stub's handler does not
// return. BREAK.COM then ends with X.EXE's exit code.
//
// The tick asks DOS whether the file exists (int 21h 4300h) from inside an
// interrupt. Real MS-DOS would not allow that; both emulators carry out
// each DOS call whole, so no tick can find it half done.
        .code16
        .text
        .globl  _start
_start:
        movw    $stack_top, %sp
        // Keep 4 KB, give the rest back for X.EXE.
        movb    $0x4A, %ah
        movw    $0x100, %bx
        int     $0x21
        movw    $0x351C, %ax
        int     $0x21
        movw    %bx, old_tick
        movw    %es, old_tick + 2
        pushw   %cs
        popw    %es
        movw    $0x251C, %ax
        movw    $tick, %dx
        int     $0x21
        movw    %cs, params + 4
        movw    %cs, params + 8
        movw    %cs, params + 12
        movw    $params, %bx
        movw    $child, %dx
        movw    $0x4B00, %ax
        int     $0x21
        // EXEC keeps nothing for certain but CS:IP.
        cli
        movw    %cs, %ax
        movw    %ax, %ss
        movw    $stack_top, %sp
        sti
        movw    %ax, %ds
        movw    $1, %bx         // exit code 1 if X.EXE did not run
        jc      1f
        movb    $0x4D, %ah
        int     $0x21
        movb    %al, %bl
1:
        pushw   %ds
        ldsw    old_tick, %dx
        movw    $0x251C, %ax
        int     $0x21
        popw    %ds
        movb    %bl, %al
        movb    $0x4C, %ah
        int     $0x21

tick:
        cmpb    $0, %cs:fired
        jne     chain
        pushw   %ax
        pushw   %dx
        pushw   %cx
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $0x4300, %ax
        movw    $temp_name, %dx
        int     $0x21
        popw    %ds
        popw    %cx
        popw    %dx
        jc      not_yet
        incb    %cs:seen
        cmpb    $10, %cs:seen
        jb      not_yet
        movb    $1, %cs:fired
        movb    $0x20, %al      // end of interrupt: this tick never returns
        outb    %al, $0x20
        popw    %ax
        int     $0x23
not_yet:
        popw    %ax
chain:
        ljmp    *%cs:old_tick

old_tick:
        .word   0, 0
fired:
        .byte   0
seen:
        .byte   0               // ticks at which the file was there
child:
        .asciz  "X.EXE"
temp_name:
        .asciz  "KIVSFX$.000"
tail:
        .byte   0, 13
// EXEC parameters: the environment of BREAK.COM, an empty command tail,
// the two FCBs of BREAK.COM's own prefix.
params:
        .word   0
        .word   tail, 0
        .word   0x5C, 0
        .word   0x6C, 0
        .balign 2
        .space  256
stack_top:
