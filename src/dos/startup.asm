; Start-up and self-location.
;
; DOS enters at 0x100 with CS = SS = the prefix's segment (the header says
; so) and DS = ES = the same segment, SP at the top of the stack area.
;
; DOS hands over memory as an earlier program left it. The state and the
; window are cleared, so that what a broken or cut-short member decodes
; from never-written bytes (a match reaching back before the first member,
; the input buffer's filler, a short header read) is the same on every run,
; and the same as on every other host of the core. The state goes first,
; the window last: MS-DOS 2 leaves the program's path in what becomes the
; window's last kilobyte, and it is copied out (into the state) in between.
;
; Ctrl-C and Ctrl-Break end a program through int 23h, which DOS issues in
; the middle of a console call (a progress dot, a key read). The handler
; ends the run through terminate with exit code 1, which removes a member's
; unfinished file first; DOS puts its own vector back when the program ends.
        cpu     8086
start:
        cld
        xor     ax, ax
        mov     di, state_start
        mov     cx, STATE_WORDS
        rep     stosw
        ; MS-DOS 2 leaves the path at byte 9 of the paragraph 0x38 below
        ; the top of the program's memory.
        mov     ax, [2]
        sub     ax, 0x38
        mov     ds, ax
        mov     si, 9
        mov     di, version2_buffer
        call    copy_far
        push    cs
        pop     ds
        mov     bp, bx                  ; kept for stub_main: DOS keeps BP
        mov     ax, cs
        add     ax, WINDOW_PARAGRAPH
        mov     es, ax
        xor     ax, ax
        xor     di, di
        mov     cx, 0x8000
        rep     stosw
        mov     dx, on_break
        mov     ax, 0x2523
        int     0x21
        ; fall through

; stub_main:
        mov     si, banner_text
        call    print_text
        mov     ax, 0x3000
        int     0x21
        mov     [dos_version], al
        push    ax
        cmp     al, 3
        jb      .name_field
        call    program_path
        call    open_self
.name_field:
        mov     dx, name_field
        call    open_self
        pop     ax
        cmp     al, 2
        jne     .lost
        mov     dx, bp                  ; MS-DOS 2's place, or 0
        call    open_self
.lost:
        mov     si, rename_text
        jmp     message_exit

; open_self: DX = a path, or 0 for none. Returns only when there is none or
; it does not open. Otherwise the archive is read from there to its end:
; once the file is open there is no way back to the other places, and a
; failed seek is a broken file.
open_self:
        test    dx, dx
        jz      .ret
        mov     ax, 0x3D00
        int     0x21
        jc      .ret
        mov     [archive], ax
        xchg    bx, ax
        xor     cx, cx
        mov     dx, ARCHIVE_OFFSET
        mov     ax, 0x4200
        int     0x21
        jc      broken_exit
        call    build_crc_table
        jmp     run_member_loop
.ret:   ret

; The break handler, entered on our stack inside the DOS call that saw the
; key. DS is set again: a call made with DS on the window (a read or write
; of window bytes) may be the one that notices the break.
on_break:
        push    cs
        pop     ds
        jmp     exit_failed
