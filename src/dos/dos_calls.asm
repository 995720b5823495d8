; The MS-DOS calls: each host service is one int 21h function or a few.
; Handles, counts and offsets are 16-bit throughout, as the registers DOS
; takes are. A function that reads nothing from AL gets AH alone, here and
; in the other files.
        cpu     8086

; put_char: the character in DL to standard output. AX spoiled.
put_char:
        mov     ah, 0x02
        int     0x21
        ret

; get_key: the next key code in AL, not echoed. An extended key gives 0
; and then its scan code.
get_key:
        mov     ah, 0x08
        int     0x21
        ret

; copy_far: copies the text at DS:SI, zero byte included, to ES:DI, a
; buffer of PATH_BUFFER bytes. Leaves in BX the buffer, or 0 when the text
; does not end inside it: DOS paths are far shorter, and such a text is no
; path and is not offered, rather than cut into a name that might open
; something else. AX, CX, SI, DI spoiled.
copy_far:
        mov     bx, di
        mov     cx, PATH_BUFFER
.byte:  lodsb
        stosb
        test    al, al
        jz      .ret
        loop    .byte
        xor     bx, bx
.ret:   ret

; program_path: the path of our own file from the environment in DX, or 0
; when there is none. The environment: zero-terminated strings closed by
; an empty one, then a word that is 1 when the program's full path follows
; (version 3 on). The scan looks for the first pair of zero bytes from the
; block's first byte, so a block that opens with one zero byte is not taken
; for an empty one; a pair of zero bytes is a zero word at any offset, odd
; ones included. ES is the state's for the copy and comes back.
program_path:
        push    es
        push    ds
        pop     es
        mov     ds, [0x2C]
        xor     si, si
        xor     bx, bx
.scan:  lodsb
        or      al, [si]
        jnz     .scan
        cmp     word [si + 1], 1
        jne     .done
        add     si, 3
        mov     di, environment_path
        call    copy_far
.done:  mov     dx, bx
        push    cs
        pop     ds
        pop     es
        ret

; Bases that MS-DOS takes for devices in every directory, whatever the
; extension: a file "CON.TXT" is the console, "PRN" the printer. "#" stands
; for a digit 1 to 9. The last is the base of the temporary output files
; (below), refused so that no member can be one of them.
reserved:       db "CON", 0, "PRN", 0, "AUX", 0, "NUL", 0, "CLOCK$", 0, "COM#", 0, "LPT#", 0
temp_base:      db "KIVSFX$", 0, 0
temp_leaf:      db "KIVSFX$.000", 0
TEMP_LEAF_BYTES equ 12

; reserved_base: carry set when the name component at SI, up to a ".", a
; separator or the end, is one of the reserved bases in either case.
; Blanks are passed over: DOS pads a base with blanks to compare it with a
; device's name ("CON " is the console), and some DOS versions drop them
; from names ("C ON" is the console there). Folding both sides with 0xDF
; also pairs some punctuation ("^" with "~"), which only refuses a few more
; names that hold no letter of the table. Keeps every register.
reserved_base:
        push    ax
        push    bx
        push    di
        mov     di, reserved
.entry: cmp     byte [di], 0
        je      .no
        mov     bx, si
.char:  mov     al, [bx]
        inc     bx
        cmp     al, ' '
        je      .char
        cmp     al, '.'
        je      .end
        cmp     al, '\'
        je      .end
        cmp     al, '/'
        jne     .compare
.end:   xor     al, al
.compare:
        mov     ah, [di]
        inc     di
        cmp     ah, '#'
        jne     .letter
        sub     al, '1'
        cmp     al, 9
        jb      .char
        jmp     .skip
.letter:
        xor     al, ah
        test    al, 0xDF
        jnz     .skip
        test    ah, ah
        jnz     .char
        stc
        jmp     .ret
.skip:  test    ah, ah                  ; a mismatch at the entry's zero byte:
        jz      .entry                  ; the next entry follows
.rest:  mov     al, [di]
        inc     di
        test    al, al
        jnz     .rest
        jmp     .entry
.no:    clc
.ret:   pop     di
        pop     bx
        pop     ax
        ret

; unsafe_name: carry set for a name at SI that must not be used. Member
; names come from the archive and must land in the current directory: a
; drive ("X:"), a leading separator or a ".." component would place the
; file elsewhere, and a device name in any component would reach a device.
; Such names are treated as not there and as not creatable, and so is the
; empty name, which names no file at all, and a name whose last component
; is "." or nothing, which names the directory it ends in (DOS would find
; the directory there, and the stub ask to overwrite it). One pass: AH
; counts the dots that open the current component, and 3 stands for
; "something else came", so 2 at a separator or at the end is a "..", and
; 0 or 1 at the end no file. A colon anywhere is refused:
; second it names a drive, elsewhere it makes no file name DOS would
; create. Leaves DI on the name's last component (after its last
; separator). AX, BX spoiled.
unsafe_name:
        cmp     byte [si], 0
        je      .yes
        call    reserved_base
        jc      .ret
        mov     bx, si
        mov     di, si
        xor     ah, ah
.char:  mov     al, [bx]
        cmp     al, ':'
        je      .yes
        test    al, al
        jz      .separator
        cmp     al, '\'
        je      .separator
        cmp     al, '/'
        je      .separator
        cmp     al, '.'
        jne     .other
        cmp     ah, 2
        jae     .other
        inc     ah
        jmp     .next
.other: mov     ah, 3
        jmp     .next
.separator:
        ; A separator that ends an empty first component leads the name.
        cmp     ah, 2
        je      .yes
        test    al, al
        jnz     .inner
        cmp     ah, 1                   ; the end: carry clear unless AH is 0
        jbe     .yes                    ; or 1
        ret
.inner: cmp     bx, si
        je      .yes
        lea     di, [bx + 1]
        push    si
        mov     si, di
        call    reserved_base
        pop     si
        jc      .ret
        xor     ah, ah
.next:  inc     bx
        jmp     .char
.yes:   stc
.ret:   ret

; query_attributes: carry clear when something of the name at DX exists.
; AX, BX, CX, SI spoiled.
query_attributes:
        mov     si, dx
        call    unsafe_name
        jc      .ret
        mov     ax, 0x4300
        int     0x21
.ret:   ret

; ---------------------------------------------------------------------------
; Output files.
;
; A member is written to a file of its own beside its name and takes the
; name once it is whole: a new file under a temporary name in the member's
; directory, and at the end the old file deleted (41h) and the new one
; renamed (56h). Until then a file under the name keeps its bytes;
; terminate, and through it the Ctrl-C handler, removes a pending
; temporary file.
;
; Temporary names are "KIVSFX$.000" and on, in the member's directory: the
; base is refused as a member name, so no member can be one of them. One
; that exists (left by a run the power cut short) is passed over for the
; next number. From version 3 on, create-new (5Bh) never replaces a file.
; MS-DOS 2 has no 5Bh (it answers a function it does not know with AL = 0
; and no error): there an existence test (4300h) comes first and 3Ch
; creates the file, which is as safe, since nothing else runs while the
; stub does.

; create_file: the output file of the member named at DX, in [output];
; carry set when the name cannot be created, or names something that could
; not be overwritten in place. An existing file is replaced only where an
; in-place overwrite could have written it: it must open for writing (a
; read-only file or a directory does not). DOS keeps no permission bits to
; carry over. All registers but DX spoiled, BP among them.
create_file:
        mov     si, dx
        call    unsafe_name
        jc      .ret
        mov     ax, 0x3D01
        int     0x21
        jc      .not_open
        mov     bx, ax
        mov     ah, 0x3E
        int     0x21
        mov     al, 1
        jmp     .replacing
.not_open:
        cmp     ax, 2                   ; file not found
        jne     .fail
        xor     al, al
.replacing:
        mov     [replacing], al
        mov     [target], dx
        ; The temporary name: the member's path up to its last separator
        ; (unsafe_name left DI there), then the leaf, whose last two
        ; digits (at BX + 9) count the tries.
        push    es
        push    ds
        pop     es
        mov     cx, di
        sub     cx, dx
        mov     si, dx
        mov     di, temp_path
        rep     movsb
        mov     bx, di
        mov     si, temp_leaf
        mov     cx, TEMP_LEAF_BYTES
        rep     movsb
        pop     es
        xor     bp, bp                  ; the number, 0 to 99
.try:   mov     ax, bp
        aam                             ; AH = tens, AL = units
        add     ax, '00'
        xchg    al, ah
        mov     [bx + 9], ax
        mov     dx, temp_path
        mov     ah, 0x5B
        cmp     byte [dos_version], 3
        jae     .create
        mov     ax, 0x4300
        int     0x21
        jnc     .exists
        mov     ah, 0x3C
.create:
        mov     cx, 0x20
        int     0x21
        jnc     .made
        cmp     ax, 0x50                ; file exists
        jne     .fail_target
.exists:
        inc     bp
        cmp     bp, 100
        jb      .try
.fail_target:
        mov     dx, [target]
.fail:  stc
.ret:   ret
.made:  mov     [temp_handle], ax
        mov     [output], ax
        mov     byte [temp_pending], 1
        mov     dx, [target]
        ret

; commit_file: closes the pending file and puts it in the place of the
; member's name, replacing what was there; carry set when that cannot be
; done. Once the old file is deleted the temporary file holds the only
; copy, so from there on nothing removes it, even if the rename should
; fail. All registers spoiled.
commit_file:
        call    close_temp
        cmp     byte [replacing], 0
        je      .rename
        mov     dx, [target]
        mov     ah, 0x41
        int     0x21
        jc      .ret
        mov     byte [temp_pending], 0
.rename:
        push    es
        push    ds
        pop     es
        mov     dx, temp_path
        mov     di, [target]
        mov     ah, 0x56
        int     0x21
        pop     es
        jc      .ret
        mov     byte [temp_pending], 0
.ret:   ret

; close_temp: closes the pending file. AX, BX spoiled.
close_temp:
        mov     bx, [temp_handle]
        mov     ah, 0x3E
        int     0x21
        ret

; terminate: ends the program with exit code AL, closing and removing a
; pending output file first. Closed before it is deleted: DOS would write a
; deleted file's directory entry back when it closes the handle at the exit.
terminate:
        push    ax
        cmp     byte [temp_pending], 0
        je      .exit
        call    close_temp
        mov     dx, temp_path
        mov     ah, 0x41
        int     0x21
.exit:  pop     ax
        mov     ah, 0x4C
        int     0x21
