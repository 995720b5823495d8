; Bit reader.
;
; The packed data is one bit stream, each byte most significant bit first.
; The next 16 bits are always at hand, so a table can be indexed by its top
; bits before the length of the code there is known; the bits after them
; wait top-aligned in the reserve. Bytes are fetched one at a time and only
; when a shift needs them: the look-ahead never exceeds 16 + 7 bits, and a
; sound stream is read exactly two bytes past its end. That is also what
; makes every fill of the input buffer, and every broken end of the data,
; come at the same point between the writes as on every other host.
;
; While a member is decoded, the reader lives in registers:
;   DX  the 16 bits at hand, the next one in bit 15
;   AH  the reserve, top-aligned, its unused bits clear; AL = 0
;   CH  the reserve's count of bits, 0 to 7 between shifts (8 just after a
;       fetch)
;   SI  the next byte of the input buffer
; A shift of DX:AH by n (up to the reserve's count, at most 8) is
;   shl dx, cl / rol ax, cl / or dl, al / xor al, al
; since rotating AH:00 left by n brings the reserve's top n bits down into
; AL, below n zero bits, and leaves the rest of the reserve in AH.
        cpu     8086

; shift_bits: consumes the top CL bits of DX and shifts the next CL stream
; bits in: any count, the code lengths of a broken block (up to 23)
; included. While the reserve holds fewer bits than are still needed, all
; of it moves in and the next byte refills it; then the last bits move in
; from the reserve. CL spoiled; BX, BP, DI kept.
shift_bits:
        cmp     cl, ch
        ja      .refill
        sub     ch, cl
        shl     dx, cl
        rol     ax, cl
        or      dl, al
        xor     al, al
        ret
.refill:
        ; All of the reserve moves in, which leaves AH clear; the next byte
        ; goes to AL and is swapped into AH.
        sub     cl, ch
        xchg    cl, ch                  ; CH = the bits still needed
        shl     dx, cl
        rol     ax, cl
        or      dl, al
        cmp     si, input_end
        jb      .fetch
        call    fill_input
.fetch: lodsb
        xchg    al, ah
        mov     cl, ch
        mov     ch, 8
        jmp     shift_bits

; take_bits: the next CL bits (1 to 16) as a number in BX, first bit
; highest. CL spoiled.
take_bits:
        mov     bx, dx
        push    cx
        neg     cl
        add     cl, 16
        shr     bx, cl
        pop     cx
        jmp     shift_bits
