; TICKS.COM: runs X.EXE from the current directory and prints how long it
; took, in BIOS timer ticks (0040:006Ch, 18.2 a second), as a decimal
; number on a line of its own; then ends with X.EXE's exit code (255 if
; X.EXE did not start, with no number). For bench/dos_timing.sh only.
;
; The count starts at a tick's edge: the program waits for the counter to
; step before it starts X.EXE, so a time is short by less than one tick
; instead of anywhere within one tick either way. A run across midnight,
; where the BIOS starts the count again from 0, gets a day's ticks
; (1800B0h) added back.
;
; 8086 code only, like the stub it times, and only calls MS-DOS 2 has.
        cpu     8086
        org     100h

%include "dos_exec.inc"

start:
        keep_4k
        call    ticks
        mov     bx, ax
.edge:
        call    ticks
        cmp     ax, bx
        je      .edge
        mov     [start_ticks], ax
        mov     [start_ticks + 2], dx
        exec_child
        mov     es, ax
        jc      .not_run
        call    ticks
        sub     ax, [start_ticks]
        sbb     dx, [start_ticks + 2]
        jnc     .print
        add     ax, 00B0h       ; past midnight: a day is 1800B0h ticks
        adc     dx, 0018h
.print:
        push    ax
        push    dx
        mov     dx, crlf
        mov     ah, 09h
        int     21h
        pop     dx
        pop     ax
        call    print_number
        mov     ah, 4Dh
        int     21h
        mov     ah, 4Ch
        int     21h
.not_run:
        mov     dx, no_run_text
        mov     ah, 09h
        int     21h
        mov     ax, 4CFFh
        int     21h

; ticks: DX:AX = the BIOS tick count, read with interrupts off so that the
; timer cannot change it between the two words. Keeps every other register.
ticks:
        push    ds
        mov     ax, 40h
        mov     ds, ax
        cli
        mov     ax, [6Ch]
        mov     dx, [6Eh]
        sti
        pop     ds
        ret

; print_number: prints DX:AX in decimal and CR LF. Each digit is the
; remainder of two 16-bit divisions by ten, the high word first, whose
; remainder heads the low word's dividend.
print_number:
        mov     bx, digits_end
        mov     cx, 10
.digit:
        push    ax
        mov     ax, dx
        xor     dx, dx
        div     cx
        mov     si, ax          ; the high word's quotient
        pop     ax
        div     cx
        add     dl, '0'
        dec     bx
        mov     [bx], dl
        mov     dx, si
        mov     di, ax
        or      di, dx
        jnz     .digit
        mov     dx, bx
        mov     ah, 09h
        int     21h
        ret

start_ticks:
        dw      0, 0
no_run_text:
        db      "X.EXE did not run", 13, 10, "$"
        exec_data
digits:
        times   10 db 0
digits_end:
        db      13, 10, "$"
crlf:
        db      13, 10, "$"
        align   2
        times   256 db 0
stack_top:
