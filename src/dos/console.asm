; Texts, messages and exits; the line end and the yes/no prompt.
;
; Every character goes out through put_char, one DOS call each, so that the
; console shows texts and a notice member's bytes in the order they were
; sent.
        cpu     8086
banner_text:    db "Kiv's SFX 2.54 S", 13, 10, 0
BANNER_LENGTH   equ $ - banner_text - 1
broken_text:    db "Broken file ", 0
header_text:    db "Header", 0
write_text:     db "Write", 0
crc_text:       db "CRC", 0                ; with " Error": "CRC Error"
overwrite_text: db "Overwrite "              ; runs on into the prompt
prompt_text:    db "[Y/N] ", 0
error_suffix:   db " Error", 0
; "Rename to " has no zero byte of its own: printed, it runs on into the
; 13-byte name field, which the builder fills with the self-extracting
; file's own name. The zero byte after the field bounds the name even when
; all 13 bytes are used. The builder finds the field as the 13 bytes after
; the first "Rename to " in the file: no other text may hold those words.
rename_text:    db "Rename to "
name_field:     times 13 + 1 db 0

; print_text: SI = a text. Prints its first byte whatever it is, then the
; bytes up to its zero byte. Leaves SI on the zero byte; AX, DL spoiled.
print_text:
        lodsb
        mov     dl, al
        call    put_char
        cmp     byte [si], 0
        jne     print_text
        ret

; The ends of a run. write_error, header_error and broken_exit (each
; beside the code that uses it most) print their word and " Error";
; error_exit does so for the text at SI, message_exit
; prints the text at SI alone. All end the run with exit code 1, from any
; depth of calls and with DS wherever it was: whatever had to be cleaned up
; is the pending output file, which terminate removes.
error_exit:
        push    cs
        pop     ds
        call    print_text
        mov     si, error_suffix
message_exit:
        call    print_text
exit_failed:
        mov     al, 1
        jmp     terminate

; new_line: CR LF, which opens every member's line: the banner's last two
; bytes. AX, DL, SI spoiled.
new_line:
        mov     si, banner_text + BANNER_LENGTH - 2
        jmp     print_text

; ask_yes_no (and ask_with_text, for a text that runs on into the
; prompt, as "Overwrite " does): prints "[Y/N] " and waits for Y or N in either case; every
; other key (Enter, digits, the zero that leads an extended key) is ignored
; without echo. Clearing bit 5 folds lower case onto upper case; the answer
; is echoed so, with a blank. Leaves ZF set for Y; AX, DX, SI spoiled.
ask_yes_no:
        mov     si, prompt_text
; ask_with_text: the same after the text at SI, which ends in the prompt.
ask_with_text:
        call    print_text
.key:   call    get_key
        and     al, 0xDF
        cmp     al, 'Y'
        je      .echo
        cmp     al, 'N'
        jne     .key
.echo:  push    ax
        mov     dl, al
        call    put_char
        mov     dl, ' '
        call    put_char
        pop     ax
        cmp     al, 'Y'
        ret
