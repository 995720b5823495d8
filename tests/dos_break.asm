; BREAK.COM: runs X.EXE and breaks into it as Ctrl-C would, once it is
; writing a member. For the tests of the MS-DOS stub under DOSBox and
; DOSBox-X only.
;
; DOSBox 0.74 never issues int 23h for a redirected 0x03 key (nor for
; anything else a headless run can send), so this program does it: it
; hooks the timer tick (int 1Ch) and starts X.EXE; at the first tick at
; which the stub's temporary file KIVSFX$.000 exists in the current
; directory and has been for nine ticks more (half a second, some dots
; into the member), it acknowledges the timer interrupt and issues int 23h
; in the running program, which is what DOS does when it finds Ctrl-C in
; the middle of a console call. The stub's handler does not return.
; BREAK.COM then ends with X.EXE's exit code.
;
; The tick asks DOS whether the file exists (int 21h 4300h) from inside an
; interrupt. Real MS-DOS would not allow that; both emulators carry out
; each DOS call whole, so no tick can find it half done.
;
; 8086 code only, as the stub under test runs on an 8086 too: nasm refuses
; anything later under `cpu 8086`. Every call it makes is one MS-DOS 2 has.
        cpu     8086
        org     100h

%include "dos_exec.inc"

start:
        keep_4k
        mov     ax, 351Ch
        int     21h
        mov     [old_tick], bx
        mov     [old_tick + 2], es
        push    cs
        pop     es
        mov     ax, 251Ch
        mov     dx, tick
        int     21h
        exec_child
        mov     bx, 1           ; exit code 1 if X.EXE did not run
        jc      .restore
        mov     ah, 4Dh
        int     21h
        mov     bl, al
.restore:
        push    ds
        lds     dx, [old_tick]
        mov     ax, 251Ch
        int     21h
        pop     ds
        mov     al, bl
        mov     ah, 4Ch
        int     21h

tick:
        cmp     byte [cs:fired], 0
        jne     .chain
        push    ax
        push    dx
        push    cx
        push    ds
        push    cs
        pop     ds
        mov     ax, 4300h
        mov     dx, temp_name
        int     21h
        pop     ds
        pop     cx
        pop     dx
        jc      .not_yet
        inc     byte [cs:seen]
        cmp     byte [cs:seen], 10
        jb      .not_yet
        mov     byte [cs:fired], 1
        mov     al, 20h         ; end of interrupt: this tick never returns
        out     20h, al
        pop     ax
        int     23h
.not_yet:
        pop     ax
.chain:
        jmp     far [cs:old_tick]

old_tick:
        dw      0, 0
fired:
        db      0
seen:
        db      0               ; ticks at which the file was there
temp_name:
        db      "KIVSFX$.000", 0
        exec_data
        align   2
        times   256 db 0
stack_top:
