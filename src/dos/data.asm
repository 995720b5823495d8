; Member data: the input reader, the output writer, the stored copy and
; CRC-16.
        cpu     8086

; copy_stored: the current stored member, read by its original size (its
; packed size only serves to skip it) in chunks of 65,280 bytes staged at
; the window's start: one read, one write and one dot per chunk. An archive
; that ends before the original size is a broken file: the bytes missing
; are not there to write.
copy_stored:
        mov     bx, original_size
        mov     ax, STORED_CHUNK
        call    take_part
        mov     cx, ax
        jcxz    .ret
        push    ds
        push    es
        pop     ds
        xor     dx, dx
        call    read_archive
        pop     ds
        cmp     ax, cx
        jne     broken_exit
        xor     bx, bx
        call    write_out
        jmp     copy_stored
.ret:   ret

; broken_exit: "Broken file  Error", the end of a run whose archive cannot
; be read on (a cut in the data, a seek that fails, a count out of range in
; a block header, a table entry that is no symbol). From any depth.
broken_exit:
        mov     si, broken_text
        jmp     error_exit

; take_part: BX = one of the header's 32-bit sizes, used in place as a
; count of what is left; AX = the most to take. Takes AX, or all that is
; left when that is less, and leaves what it took in AX. Every consumer of
; a size moves in 16-bit steps; this is the one place that does 32-bit
; arithmetic on them.
take_part:
        cmp     word [bx + 2], 0
        jne     .take
        cmp     [bx], ax
        jae     .take
        mov     ax, [bx]
.take:  sub     [bx], ax
        sbb     word [bx + 2], 0
        ret

; fill_input: the next 16 KB of a compressed member's packed data, or what
; is left of it, into the input buffer; SI back to its start. Every fill
; is bounded by what is left of the packed size, so once the decoder has
; taken the member's last fill the archive handle stands at the next
; header. Past the end of the data the buffer hands out its earlier bytes,
; which a sound stream only ever reaches with the bit reader's two bytes
; of look-ahead; those fills ask for nothing. A fill that asks for bytes
; and gets fewer means the archive ends inside the packed data: the member
; is broken, whatever the decoder would have made of the rest. Keeps every
; register but SI.
fill_input:
        push    ax
        push    bx
        push    cx
        push    dx
        mov     bx, packed_size
        mov     ax, INPUT_BUFFER_SIZE
        call    take_part
        mov     cx, ax
        jcxz    .filled
        mov     dx, input_buffer
        call    read_archive
        cmp     ax, cx
        jne     broken_exit
.filled:
        mov     si, input_buffer
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

; read_archive: CX bytes of our own file to DS:DX. Leaves in AX the count
; delivered: CX, unless the file ended first, or 0 when the read failed.
read_archive:
        mov     bx, [ss:archive]
        mov     ah, 0x3F
        int     0x21
        jnc     .ret
        xor     ax, ax
.ret:   ret

; write_out: window bytes BX .. BX + CX - 1 (CX up to 65,280, none past the
; window's end) to the output handle, added to the running CRC, and for a
; file a progress dot. A short write to a file (a full disk, a size limit)
; ends the run; the partial file is the pending output file, which the exit
; removes. Short writes to standard output are not our concern. Keeps every
; register.
write_out:
        jcxz    .ret
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    ds
        mov     si, bx
        mov     dx, bx
        mov     bx, [output]
        push    es
        pop     ds
        mov     ah, 0x40
        int     0x21
        jnc     .written
        xor     ax, ax
.written:
        mov     dx, bx
        dec     dx                      ; 0 for standard output
        jz      .crc
        cmp     ax, cx
        jne     .failed
.crc:   call    crc_block
        pop     ds
        test    dx, dx
        jz      .done
        mov     dl, '.'
        call    put_char
.done:  pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
.ret:   ret
.failed:
        jmp     write_error

; crc_block: adds CX (1 or more) bytes at DS:SI to [ss:crc]. CRC-16 with
; the reflected polynomial 0xA001, initial value 0, no final xor: each byte
; b turns the CRC into table[lo ^ b] ^ hi, from the byte tables crc_lo and
; crc_hi, a page apart. BX indexes both, BH on their page and BL the index.
; Bytes go in pairs, the two of a pair with the CRC's halves in swapped
; registers, so that no byte needs a move of both halves: five
; instructions a byte. AX, BX, CX, SI spoiled.
crc_block:
        mov     ax, [ss:crc]
        mov     bl, al                  ; BL = low half, AH = high half
        mov     bh, crc_lo >> 8
        shr     cx, 1
        jnc     .pairs
        lodsb
        xor     bl, al
        mov     al, [ss:bx + 256]
        xor     ah, [ss:bx]
        mov     bl, ah
        mov     ah, al
.pairs: jcxz    .done
.pair:  lodsb                           ; low in BL, high in AH
        xor     bl, al
        mov     al, [ss:bx + 256]
        xor     ah, [ss:bx]             ; low in AH, high in AL
        mov     bl, ah
        xor     bl, [si]
        inc     si
        mov     ah, [ss:bx + 256]
        xor     al, [ss:bx]             ; low in AL, high in AH
        mov     bl, al
        loop    .pair
.done:  mov     al, bl
        mov     [ss:crc], ax
        ret

; build_crc_table: entry i is the CRC of the single byte i, its low byte
; in crc_lo, its high byte in crc_hi. AX, BX, CX spoiled.
build_crc_table:
        mov     bx, crc_lo
.entry: mov     al, bl
        xor     ah, ah
        mov     cx, 8
.bit:   shr     ax, 1
        jnc     .next
        xor     ax, 0xA001
.next:  loop    .bit
        mov     [bx], al
        mov     [bx + 256], ah
        inc     bl
        jnz     .entry
        ret

