; DOS2.COM: makes the running DOS look like MS-DOS 2.11 to the programs
; started after it. For the tests of the MS-DOS stub under DOSBox-X only,
; whose own version setting changes what int 21h 30h answers and nothing
; else: every later function still works there.
;
; It hooks int 21h and stays resident:
; - 30h (get version) answers AX = 0B02h (major 2 in AL, minor 11 in AH)
;   and BX = CX = 0, whatever AL asked;
; - every function above 57h, the last one MS-DOS 2 has (58h memory
;   strategy, 59h extended error, 5Ah create temporary file, 5Bh create new
;   file, 5Ch lock, and on), does nothing and answers AL = 0 with the carry
;   flag clear, as MS-DOS 2's dispatcher does for a number it does not
;   know; so a program that trusts such a call without asking the version
;   first goes wrong as it would there;
; - everything else goes to the handler that was there before.
; Run it once at the start of the batch; it prints nothing.
        cpu     8086
        org     100h

start:
        jmp     install

handler:
        cmp     ah, 30h
        je      .version
        cmp     ah, 57h
        ja      .absent
        jmp     far [cs:old_21]
.version:
        mov     ax, 0B02h
        xor     bx, bx
        xor     cx, cx
        iret
.absent:
        mov     al, 0
        push    bp
        mov     bp, sp
        and     byte [bp + 6], 0FEh     ; the caller's carry flag, in the flags int pushed
        pop     bp
        iret

old_21:
        dw      0, 0
resident_end:

install:
        mov     ax, 3521h
        int     21h
        mov     [old_21], bx
        mov     [old_21 + 2], es
        mov     ax, 2521h
        mov     dx, handler
        int     21h
        ; The environment is not needed: give it back.
        mov     es, [2Ch]
        mov     ah, 49h
        int     21h
        ; Keep the prefix and the handler (paragraphs, rounded up), exit code 0.
        mov     dx, (resident_end - $$ + 100h + 15) / 16
        mov     ax, 3100h
        int     21h
