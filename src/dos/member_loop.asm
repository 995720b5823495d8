; Member header and member loop.
;
;   offset  size  field
;   0       1     H: bytes after the checksum (0 ends the archive)
;   1       1     checksum: sum of bytes 2 .. H+1, modulo 256
;   2       5     "-kv0-", "-kv4-", "-kv5-" or "-kv6-"
;   7       4     packed size        11  4  original size
;   15      2     MS-DOS time        17  2  MS-DOS date
;   19      1     attribute          20  1  level (neither is used)
;   21      1     n: name length     22  n  name
;   22+n    2     CRC-16 of the extracted bytes, then any further bytes
        cpu     8086
HDR_SIZE        equ 0
HDR_CHECKSUM    equ 1
HDR_METHOD      equ 2
HDR_PACKED      equ 7
HDR_ORIGINAL    equ 11
HDR_TIME        equ 15
HDR_DATE        equ 17
HDR_NAME_LENGTH equ 21
HDR_NAME        equ 22
packed_size     equ header + HDR_PACKED
original_size   equ header + HDR_ORIGINAL
member_name     equ header + HDR_NAME

; read_member_header: the next header into the header buffer (DI is left
; on it). Comes back only with a sound one: the method in [method], the
; data CRC in [expected_crc], the name closed by a zero byte in place of
; the CRC. Nothing delivered where a header would begin is the archive's
; end, as a zero byte is: an archive may stop right after its last member.
; A header cut short after its size byte is a bad header: the bytes it
; lacks would be the previous header's, left in the buffer, and a checksum
; over them passes about once in 256 cuts. Takes BX = 0; leaves BX = the
; name length.
read_member_header:
        mov     di, header
        mov     dx, di
        mov     byte [di], 0
        mov     cx, 1
        call    read_archive
        mov     cl, [di + HDR_SIZE]
        jcxz    end_of_run
        inc     cx
        inc     dx
        call    read_archive
        cmp     ax, cx
        jne     .bad
        dec     cx
        lea     si, [di + HDR_METHOD]
        mov     ah, [di + HDR_CHECKSUM]
.sum:   lodsb
        sub     ah, al
        loop    .sum
        jnz     .bad
        cmp     word [di + HDR_METHOD], '-k'
        jne     .bad
        mov     ax, [di + HDR_METHOD + 2]       ; "v" and the digit
        cmp     al, 'v'
        jne     .bad
        cmp     byte [di + HDR_METHOD + 4], '-'
        jne     .bad
        sub     ah, '0'
        je      .method
        cmp     ah, 4
        jb      .bad
        cmp     ah, 6
        ja      .bad
.method:
        mov     [method], ah
        ; The name and its CRC must lie inside the counted bytes; otherwise
        ; they would be taken from stale buffer bytes, or from beyond the
        ; buffer.
        mov     al, [di + HDR_SIZE]
        sub     al, HDR_NAME
        jb      .bad
        mov     bl, [di + HDR_NAME_LENGTH]
        cmp     bl, al
        ja      .bad
        mov     ax, [member_name + bx]
        mov     [expected_crc], ax
        mov     [member_name + bx], bh
        ret
.bad:
header_error:
        mov     si, header_text
        jmp     error_exit

; The archive's end, or N to the notice's go-on prompt.
end_of_run:
        xor     al, al
        jmp     terminate

; run_member_loop: one pass per member, from the first header to the zero
; byte (or the end of the file) that closes the archive. Every way out ends
; the program.
run_member_loop:
        call    new_line
        xor     bx, bx
        call    read_member_header
        mov     cx, bx
        ; The one-character name "!" is a notice: shown, not written.
        mov     si, member_name
        cmp     cx, 1
        jne     .file
        cmp     byte [si], '!'
        jne     .file
        mov     byte [output], STDOUT   ; the high byte is never set
        call    extract_data
        call    ask_yes_no
        je      run_member_loop
        jmp     end_of_run
.file:
        ; The whole counted name is printed, then one blank. A control byte
        ; (a zero byte included) goes out as "?": raw, it would reach the
        ; terminal as a command or cut the name that is shown off from the
        ; one created. DI becomes non-zero once one has been seen.
        xor     di, di
        jcxz    .shown
.show:  lodsb
        cmp     al, 0x20
        jb      .control
        cmp     al, 0x7F
        jne     .put
.control:
        mov     al, '?'
        mov     di, ax
.put:   mov     dl, al
        call    put_char
        loop    .show
.shown: mov     dl, ' '
        call    put_char
        ; A name ending in "/" is a directory entry: nothing is created and
        ; the next header follows this one directly. (For the empty name the
        ; byte before it is the name length, 0.)
        cmp     byte [si - 1], '/'
        je      run_member_loop
        ; A name with a control byte in it is refused like one that leaves
        ; the current directory: no prompt, nothing created.
        test    di, di
        jnz     .write_error
        mov     dx, member_name
        call    query_attributes
        jc      .create
        mov     si, overwrite_text
        call    ask_with_text
        je      .create
        mov     dx, [packed_size]
        mov     cx, [packed_size + 2]
        mov     bx, [archive]
        mov     ax, 0x4201
        int     0x21
        jmp     run_member_loop
.create:
        ; The member is written to a file of its own and takes its name only
        ; once its CRC matched and its time is set. Until then a file of
        ; that name keeps its bytes, and every way the run ends removes the
        ; new file: none of them needs more here.
        mov     dx, member_name
        call    create_file
        jc      .write_error
        call    extract_data
        mov     bx, [output]
        mov     cx, [header + HDR_TIME]
        mov     dx, [header + HDR_DATE]
        mov     ax, 0x5701
        int     0x21
        mov     ax, [crc]
        cmp     ax, [expected_crc]
        mov     si, crc_text
        jne     .crc_error
        cmp     byte [overrun], 0
        jne     .crc_error
        call    commit_file
        jc      .write_error
        jmp     run_member_loop
.crc_error:
        jmp     error_exit
.write_error:
write_error:
        mov     si, write_text
        jmp     error_exit

; extract_data: the current member's data through write_out, stored or
; decoded, its running CRC from 0 and no overrun yet. A stored member goes on into
; copy_stored, which follows.
extract_data:
        xor     ax, ax
        mov     [crc], ax
        mov     [overrun], al
        mov     al, [method]
        test    al, al
        jz      copy_stored
        jmp     decode_member
