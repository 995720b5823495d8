; Window decoder: methods 4, 5 and 6.
;
; Literals and matches go into the 64 KB window, a ring addressed by a
; 16-bit offset: every wrap is free and no store or copy tests a bound.
; Output goes out in cycles of 32,768 bytes, one half of the window each. A
; cycle ends when its quota is met; a match may run up to 255 bytes past
; it. Those bytes already stand at the start of the other half and lead the
; next cycle's run, which has that many fewer to produce. A half is written
; when its cycle ends, before the cycle after next comes back to it, so the
; ring always holds the last 65,536 bytes: as far back as a method 6 match
; can reach.
;
; Position symbols: 0 and 1 are distances 1 and 2; symbol j from 2 up is a
; (j - 1)-bit number with its leading 1 implied, so the largest symbol, 13
; for methods 4 and 5 and 16 for method 6, reaches 8,192 or 65,536 bytes
; back.
;
; The decoder's registers, besides the bit reader's (bits.asm):
;   ES:DI  the next byte of the window
;   BP     the cycle's quota: bytes still to produce
        cpu     8086

; decode_position: the next position value (a distance less one) in BX.
; For symbol j from 2 up the value is 2^(j-1) plus the next j - 1 bits,
; which is (0x10000 + DX) >> (17 - j): DX's top bits under the implied
; leading 1, taken as (DX >> 1 | 0x8000) >> (16 - j) in 16 bits. CL
; spoiled.
decode_position:
        call    short_lookup
        cmp     bx, 2
        jb      .ret
        mov     cl, 16
        sub     cl, bl
        mov     bx, dx
        shr     bx, 1
        or      bh, 0x80
        shr     bx, cl
        neg     cl
        add     cl, 15                  ; the j - 1 bits, 1 to 15
        jmp     shift_bits
.ret:   ret

; decode_member: the current member of method AL (4, 5 or 6) from its
; packed data to its original size, through write_out. Does not come back
; on a broken block or a short write.
decode_member:
        mov     bx, 14 | 4 << 8
        cmp     al, 6
        jne     .start
        mov     bx, 17 | 5 << 8
.start: mov     [pos_symbols], bx   ; and the count's width
        xor     ax, ax
        mov     [block_counter], ax
        mov     [overshoot], ax
        cwd
        xor     cx, cx
        mov     si, input_end           ; empty: the first bit fetches
        mov     cl, 16
        call    shift_bits
        xor     di, di
.cycle:
        ; The run of this cycle is `limit` bytes: a whole half, or, in the
        ; member's last cycle, what is left of the member. When no more
        ; than the overshoot is left, those bytes, which a last match
        ; carried across the half's end, are all there is still to go out.
        ; A broken stream whose last match runs past the original size ends
        ; there, and the member fails as a CRC mismatch does, whatever the
        ; CRC of the bytes it had until then: the stream is corrupt.
        push    ax
        mov     bx, original_size
        mov     ax, CYCLE
        call    take_part
        mov     bx, [overshoot]
        cmp     ax, bx
        ja      .run
        rcl     byte [overrun], 1       ; carry: limit < overshoot
        mov     cx, ax
        mov     bx, di
        sub     bx, [overshoot]
        pop     ax
        jmp     write_out
.run:   mov     [limit], ax
        sub     ax, bx
        mov     bp, ax
        mov     ax, di
        and     ax, 0x8000
        mov     [flush_start], ax
        pop     ax
.symbol:
        ; A literal counts as one byte against the quota, a match as its
        ; length; whatever a match runs past the quota is the overshoot.
        sub     word [block_counter], 1
        jc      .block
.lookup:
        mov     bx, dx
        mov     cl, 3
        shr     bx, cl
        and     bl, 0xFE
        mov     bx, [litlen_table + bx]
        cmp     bx, LITLEN_SYMBOLS
        jae     .tree
.found: mov     cl, [litlen_lengths + bx]
        ; shift_bits inline for the common case, the reserve holding the
        ; code's bits; the refill goes to shift_bits itself.
        cmp     cl, ch
        ja      .refill
        sub     ch, cl
        shl     dx, cl
        rol     ax, cl
        or      dl, al
        xor     al, al
.shifted:
        test    bh, bh                  ; a literal is below 256
        jnz     .match
        mov     [es:di], bl
        inc     di
        dec     bp
        jnz     .symbol
        xor     bx, bx                  ; the quota met exactly
        jmp     .flush
.refill:
        call    shift_bits.refill
        jmp     .shifted
.block: call    read_block_header
        jmp     .lookup
.tree:
        ; Below the table's 12 bits the walk takes the next 4 from DL, in
        ; AL, as short_lookup walks below its 8. A value between the
        ; symbols and the nodes is no symbol: only a single-symbol table
        ; whose symbol is out of range holds one.
        cmp     bx, 2 * LITLEN_SYMBOLS
        jb      .broken
        mov     al, dl
        mov     cl, 4
        shl     al, cl
.down:  shl     al, 1
        jc      .right
        mov     bx, [left_links + bx]
        jmp     .next
.right: mov     bx, [right_links + bx]
.next:  cmp     bx, LITLEN_SYMBOLS
        jae     .down
        xor     al, al
        jmp     .found
.match:
        ; Byte by byte, in increasing order: a match closer than its own
        ; length repeats the bytes it has just produced, which is what
        ; movsb does. The copy runs with DS on the window.
        sub     bx, LITERAL_SYMBOLS - MIN_MATCH
        push    bx                      ; the length
        call    decode_position
        push    cx
        push    si
        mov     si, di
        sub     si, bx
        dec     si
        mov     bx, sp
        mov     cx, [bx + 4]
        push    ds
        push    es
        pop     ds
        rep     movsb
        pop     ds
        pop     si
        pop     cx
        pop     bx
        cmp     bx, bp
        jae     .met
        sub     bp, bx
        jmp     .symbol
.met:   sub     bx, bp
.flush:
        ; The run is the cycle's limit exactly: the overshoot bytes after it
        ; lead the next run.
        mov     [overshoot], bx
        push    cx
        mov     bx, [flush_start]
        mov     cx, [limit]
        call    write_out
        pop     cx
        jmp     .cycle
.broken:
        jmp     broken_exit
