; The MS-DOS stub: 8086 code for MS-DOS 2 and later.
;
; One flat program in the segment of the program segment prefix: DOS loads
; the image right behind the prefix, so it is assembled at 0x100, and the
; 32-byte executable header in front of it at 0xE0. Code, constants, the
; working state and the stack share that segment (CS = DS = SS throughout);
; only the 64 KB window lives in a segment of its own, on the first
; paragraph past the stack, reached through ES, so that every 16-bit offset
; wraps at 65,536 by itself, which is the ring the decoder wants.
;
; The file is the header and the image; its size is the offset at which
; the archive begins. Nothing past the image is in the file: the header's
; memory request makes DOS grant the state, the stack and the window.
;
; Assembled with -DWHOLE_STUB_BYTES=N, it is the MS-DOS program of a file
; that is a Windows program too: its header grows to the 64 bytes whose
; last word (3Ch) points at the Windows program's header, which the linker
; writes there and puts behind the image, and the archive begins after
; both, at N, the whole stub's size, which the build measures.
;
; The layers follow the extraction core, file by file:
;   startup.asm       start-up and self-location        (stub/startup.cpp)
;   console.asm       texts, messages, exits, prompts   (core/messages.cpp, stub/console.cpp)
;   member_loop.asm   member header and member loop     (stub/header.cpp, stub/member_loop.cpp)
;   data.asm          input, output, stored copy, CRC   (data/input.cpp, data/output.cpp)
;   bits.asm          bit reader                        (decode/bits.cpp)
;   tables.asm        code tables and block headers     (decode/tables.cpp, decode/blocks.cpp)
;   window_decoder.asm  symbols and the window          (decode/window_decoder.cpp)
;   dos_calls.asm     the MS-DOS calls                  (platform/dos/platform.cpp)
;   state.inc         the working state's layout        (core/state.h)
;
; Conventions everywhere: CS = DS = SS, DF clear, ES the window's segment
; except inside a routine that says otherwise and puts it back. Failures of
; DOS calls come back in the carry flag, and so do the yes/no results of
; the routines here that say so.
        cpu     8086
%ifdef WHOLE_STUB_BYTES
HEADER_BYTES    equ 64
%else
HEADER_BYTES    equ 32
%endif
        org     0x100 - HEADER_BYTES

STDOUT          equ 1

; ---------------------------------------------------------------------------
; The executable header: no relocations, a header of two paragraphs, equal
; minimum and maximum requests (the state, the stack and the window beyond
; the image), CS = SS = the prefix's segment (0xFFF0 relative to the image),
; entry at 0x100, the stack on top of the state.
file_start:
        dw      'MZ'
        dw      FILE_BYTES % 512
        dw      (FILE_BYTES + 511) / 512
        dw      0                       ; relocations
        dw      HEADER_BYTES / 16
        dw      MEMORY_PARAGRAPHS       ; minimum
        dw      MEMORY_PARAGRAPHS       ; maximum
        dw      0xFFF0                  ; SS
        dw      STACK_TOP               ; SP
        dw      0                       ; checksum
        dw      start                   ; IP
        dw      0xFFF0                  ; CS
%if HEADER_BYTES == 64
        dw      0x40                    ; relocation table: none, past the pointer at 3Ch
%else
        dw      0x1C                    ; relocation table
%endif
        dw      0                       ; overlay
        dd      0
%if HEADER_BYTES == 64
        times   0x3C - ($ - file_start) db 0
        dd      0                       ; the Windows program's header, set by the linker
%endif

%include "startup.asm"
%include "console.asm"
%include "member_loop.asm"
%include "data.asm"
%include "bits.asm"
%include "tables.asm"
%include "window_decoder.asm"
%include "dos_calls.asm"

image_end:
FILE_BYTES      equ image_end - file_start
IMAGE_END       equ 0x100 + FILE_BYTES - HEADER_BYTES
%ifdef WHOLE_STUB_BYTES
ARCHIVE_OFFSET  equ WHOLE_STUB_BYTES
%else
ARCHIVE_OFFSET  equ FILE_BYTES
%endif

%include "state.inc"

; Paragraphs beyond the image (rounded up to whole paragraphs, as DOS loads
; it) up to the window's end.
MEMORY_PARAGRAPHS equ (WINDOW_START + 0x10000 - (IMAGE_END + 15) / 16 * 16) / 16

        section .text
; Bounds, checked as the file is assembled: the stub must stay small, its
; memory request within 0x1800 paragraphs, the stack inside its segment.
        times   -(FILE_BYTES > 2400) db 0
        times   -(MEMORY_PARAGRAPHS > 0x1800) db 0
        times   -(STACK_TOP > 0xFFF0) db 0
        times   -(ARCHIVE_OFFSET < FILE_BYTES || ARCHIVE_OFFSET > 0xFFFF) db 0
