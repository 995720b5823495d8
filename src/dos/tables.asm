; Canonical prefix codes from code lengths, and the block headers.
;
; Codes are handed out shortest first and, within one length, in symbol
; order, each code the previous one plus one at its own length. A direct
; table indexed by the stream's top table bits holds every code of at most
; that many bits, repeated over all the entries it prefixes. A longer code
; hangs in a binary tree below the entry of its first table bits: 12 + 4 or
; 8 + 8 bits, so every code of up to 16 bits decodes from the 16 bits that
; the bit reader always holds.
;
; Table entries and links hold symbols below the symbol count and node
; numbers from twice the count up; node n keeps its links at byte n of the
; word arrays left_links and right_links (entry n / 2). One compare tells
; the two apart, and the nodes of all tables share the link arrays: the
; literal/length tree uses entries from 510 up, the short trees from 14, 17
; or 19 up to at most 43, and the two short codes of a block are never
; needed at the same time.
;
; Nothing is validated. Unused code space decodes as symbol 0, codes beyond
; the code space are dropped at the carry, lengths above 16 get no code.
        cpu     8086

; build_code_table: BP = the symbol count, [lengths_start] = their lengths,
; [table_start] = the table, CL = its index bits; ES = DS. The running code (DX) is
; left-aligned in 16 bits and a code of length L adds step = 2^(16 - L)
; (SI) to it. Every code so far was a multiple of the current step, so the
; sum carries out of 16 bits only by reaching 65,536 exactly: the code
; space is full when the running code wraps to 0. A code covers
; step >> shift direct entries, none when it is longer than the table's
; bits. The symbols of each length are found by a scan of the lengths
; (repne scasb, AL = the length). Keeps AX, CX, DX, SI; BX, DI spoiled.
build_code_table:
        push    ax
        push    cx
        push    dx
        push    si
        mov     di, [table_start]
        mov     ax, bp
        shl     ax, 1
        mov     [next_node], ax
        mov     ax, 0x8000
        shr     ax, cl
        mov     [tree_bit], ax
        mov     al, 16
        sub     al, cl
        mov     [table_shift], al
        mov     ax, 1
        shl     ax, cl
        mov     cx, ax
        xor     ax, ax
        rep     stosw
        xor     dx, dx                  ; the running code
        mov     si, 0x8000              ; the step
        mov     al, 1                   ; the length
.length:
        mov     di, [lengths_start]
        mov     cx, bp
.scan:  jcxz    .next_length
        repne   scasb
        jne     .next_length
        push    ax
        push    cx
        push    di
        mov     bx, bp
        sub     bx, cx
        dec     bx                      ; the symbol: count - left - 1
        mov     cl, [table_shift]
        mov     di, dx
        shr     di, cl
        shl     di, 1
        add     di, [table_start]       ; its slot
        mov     ax, si
        shr     ax, cl                  ; the run of direct entries
        jz      .tree
        mov     cx, ax
        mov     ax, bx
        rep     stosw
        jmp     .placed
.tree:
        ; The code's bits below the index pick the way down, from the one
        ; just below it to the code's last bit, whose weight is the step.
        ; Codes come in increasing order, so no later code passes through a
        ; slot that already holds a symbol: a slot of 0 is free even though
        ; 0 is also a symbol.
        mov     ax, [tree_bit]
.down:  cmp     ax, si
        jb      .leaf
        mov     cx, [di]
        test    cx, cx
        jnz     .node
        mov     cx, [next_node]
        add     word [next_node], 2
        push    bx
        mov     bx, cx
        and     word [left_links + bx], 0
        and     word [right_links + bx], 0
        pop     bx
        mov     [di], cx
.node:  mov     di, left_links
        test    dx, ax
        jz      .left
        mov     di, right_links
.left:  add     di, cx
        shr     ax, 1
        jmp     .down
.leaf:  mov     [di], bx
.placed:
        pop     di
        pop     cx
        pop     ax
        add     dx, si
        jnz     .scan
        jmp     .built
.next_length:
        inc     ax
        shr     si, 1
        jnz     .length
.built: pop     si
        pop     dx
        pop     cx
        pop     ax
        ret

; short_lookup: decodes one symbol of the code in short_table into BX and
; consumes its code length. A value at or above the symbol count but below
; the first node number is neither a symbol nor a node: it comes only from
; a single-symbol table whose symbol is out of range, and the stream is
; broken. The walk down a tree takes the bits below the table's 8 from DL,
; in AL. CL spoiled.
short_lookup:
        mov     bl, dh
        xor     bh, bh
        shl     bx, 1
        mov     bx, [short_table + bx]
        cmp     bx, [short_count]
        jb      .found
        cmp     bx, [short_nodes]
        jb      read_length_count.broken
        mov     al, dl
.down:  shl     al, 1
        jc      .right
        mov     bx, [left_links + bx]
        jmp     .next
.right: mov     bx, [right_links + bx]
.next:  cmp     bx, [short_count]
        jae     .down
        xor     al, al
.found: mov     cl, [short_lengths + bx]
        jmp     shift_bits

; Block headers.
;
; A compressed member is a run of blocks with no separator and no end mark.
; Each block starts with
;
;   16 bits    symbol count (0 stands for 65,536)
;   lengths    the length-of-lengths code: 19 symbols, 5-bit count
;   lengths    the literal/length code, sent through the length-of-lengths code
;   lengths    the position code: 14 or 17 symbols, 4- or 5-bit count
;
; and then the block's symbols. A count of 0 means a single-symbol table:
; the symbol follows in a field of the count's width, and every lookup
; yields it for no bits at all.
;
; The short lengths: 3 bits each, 0 to 6 as they are, 7 followed by a run of
; k one bits and a zero giving 7 + k. The length-of-lengths code has, after
; its third length, a 2-bit count of further zero lengths.
;
; The literal/length lengths, through the length-of-lengths code:
;   0          one zero length
;   1 + 4 bits x + 3 zero lengths (3 to 18)
;   2 + 9 bits x + 20 zero lengths (20 to 531)
;   3 to 18    one length of symbol - 2 (1 to 16)
;
; The counts are the only fields that can be out of range and are checked;
; so is a zero run that would write past the 510 lengths.

; read_length_count: the count of lengths sent, in BX and [length_count],
; checked against the symbol count BP; CL = the count's width, DI = the
; lengths, BX = the code's table (both kept for build_code_table). The lengths all start at 0, so a zero run
; only has to move on and the lengths after the last one sent need no pass
; of their own. A count of 0 makes a single-symbol table: its symbol
; follows in a field of the count's width and fills the table, up to the
; end of short_table. (Filling the literal/length table so fills the short
; table as well, which holds the length-of-lengths code then: it has been
; read with, and the position code replaces it next.) The table is then
; done, and the return goes straight to the caller's caller, past the
; lengths. ES = DS; DI spoiled.
read_length_count:
        mov     [table_start], bx
        mov     [lengths_start], di
        mov     [count_width], cl
        call    take_bits
        cmp     bx, bp
        ja      .broken
        mov     [length_count], bx
        push    ax
        push    cx
        mov     cx, bp
        xor     al, al
        rep     stosb
        pop     cx
        pop     ax
        mov     di, [table_start]
        test    bx, bx
        jnz     .ret
        mov     cl, [count_width]
        call    take_bits
        push    ax
        push    cx
        mov     cx, short_table + (2 << SHORT_TABLE_BITS)
        sub     cx, di
        shr     cx, 1
        xchg    ax, bx
        rep     stosw
        pop     cx
        pop     ax
        pop     bx                      ; the table is done: back to the
.ret:   ret                             ; caller's caller
.broken:
        jmp     broken_exit

; read_litlen_lengths: the literal/length code's lengths, through the
; length-of-lengths code in short_table, and its table. ES = DS; BX, BP,
; DI spoiled.
read_litlen_lengths:
        mov     bp, LITLEN_SYMBOLS
        mov     di, litlen_lengths
        mov     bx, litlen_table
        mov     cl, 9
        call    read_length_count
        xor     di, di
.length:
        call    short_lookup
        cmp     bx, 3
        jb      .zeros
        sub     bl, 2
        mov     [litlen_lengths + di], bl
        inc     di
        jmp     .more
.zeros: mov     cl, 9
        mov     bp, 20
        cmp     bl, 1
        ja      .run
        mov     cl, 4
        mov     bp, 3
        je      .run
        inc     bx
        jmp     .add
.run:   call    take_bits
        add     bx, bp
.add:   add     di, bx
        cmp     di, LITLEN_SYMBOLS
        ja      read_length_count.broken
.more:  cmp     di, [length_count]
        jb      .length
        mov     bp, LITLEN_SYMBOLS
        mov     cl, LITLEN_TABLE_BITS
        jmp     build_code_table

; read_short_lengths: the lengths of a short code (BP symbols, CL = the
; count's width, BH = 1 for the zero-run field after the third length) and
; its table in short_table. ES = DS; BX, DI spoiled.
read_short_lengths:
        mov     [short_count], bp
        mov     [short_zero_run], bh
        mov     di, bp
        shl     di, 1
        mov     [short_nodes], di
        mov     di, short_lengths
        mov     bx, short_table
        call    read_length_count
        xor     di, di
.length:
        mov     cl, 3
        call    take_bits
        cmp     bl, 7
        jne     .store
        ; Count the escape's one bits, at most the 16 at hand: the probe
        ; runs out of them. The bit after them, the zero that ends the
        ; run, goes with them.
        push    dx
.one:   shl     dx, 1
        jnc     .ones
        inc     bx
        jmp     .one
.ones:  pop     dx
        mov     cl, bl
        sub     cl, 6
        call    shift_bits
.store: mov     [short_lengths + di], bl
        inc     di
        cmp     di, 3
        jne     .more
        cmp     byte [short_zero_run], 0
        je      .more
        mov     cl, 2
        call    take_bits
        add     di, bx
.more:  cmp     di, [length_count]
        jb      .length
        mov     cl, SHORT_TABLE_BITS
        jmp     build_code_table

; read_block_header: a block's symbol count into [block_counter] (less the
; symbol about to be decoded) and its three codes. The position code
; replaces the length-of-lengths code in the short table: the latter is
; needed only while the literal/length lengths are read. Keeps BP, DI, ES;
; BX spoiled.
read_block_header:
        push    bp
        push    di
        push    es
        push    ds
        pop     es
        mov     cl, 16
        call    take_bits
        dec     bx
        mov     [block_counter], bx
        mov     bp, LENLEN_SYMBOLS
        mov     cl, 5
        mov     bh, 1
        call    read_short_lengths
        call    read_litlen_lengths
        mov     bx, [pos_symbols]
        mov     cl, bh
        mov     bh, 0
        mov     bp, bx
        call    read_short_lengths
        pop     es
        pop     di
        pop     bp
        ret
