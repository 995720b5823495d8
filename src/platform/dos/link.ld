/* Layout of the MS-DOS stub file and of its memory.
 *
 * Link addresses are offsets in the segment of the program segment prefix:
 * the prefix occupies 0 to 0xFF and DOS loads the image right behind it, so
 * the image is linked at 0x100. The file is the 32-byte executable header
 * followed by the image (code, constants, initialised data); its size is the
 * offset at which the archive begins.
 *
 * Behind the image come the data (bss) and the stack, in the same segment;
 * then, on the next paragraph, the 64 KB window, which start-up reaches as a
 * segment of its own. None of this is in the file: the header's memory
 * request makes DOS grant it.
 */
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The core's deepest chain of calls (member loop, decoder, block header,
 * table building) takes about 160 bytes of stack, and interrupt handlers
 * push theirs on top. A stack at 0x100 would have about 200 bytes of the
 * prefix before it reached the words DOS keeps at 0x2E to 0x37 (the saved
 * stack of a system call, the handle table's address) and the handle table
 * at 0x18: too little for both. So the stack lives above the data instead,
 * with ample margin. */
STACK_SIZE = 0x300;

/* Words of the program segment prefix, read through DS. */
psp_memory_top = 0x02;
psp_environment = 0x2C;

SECTIONS
{
    /* The executable header, written from the symbols below:
     * no relocations, a header of two paragraphs, equal minimum and maximum
     * memory requests, CS = SS = the prefix's segment (0xFFF0 relative to
     * the image), entry at 0x100, the stack on top of the bss. */
    .header 0 : AT(0) {
        SHORT(0x5A4D)
        SHORT(__archive_offset % 512)
        SHORT((__archive_offset + 511) / 512)
        SHORT(0)
        SHORT(2)
        SHORT(__memory_paragraphs)
        SHORT(__memory_paragraphs)
        SHORT(0xFFF0)
        SHORT(__stack_top)
        SHORT(0)
        SHORT(0x100)
        SHORT(0xFFF0)
        SHORT(0x1C)
        SHORT(0)
        LONG(0)
    }

    .image 0x100 : AT(0x20) {
        KEEP(*(.text.start))
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
    }
    __image_end = .;
    __archive_offset = __image_end - 0x100 + 0x20;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(2);
        __bss_words = (. - __bss_start) / 2;
        . = ALIGN(4);
        . += STACK_SIZE;
        __stack_top = .;
    }

    __window_start = ALIGN(16);
    __window_paragraph = __window_start / 16;
    /* Paragraphs beyond the image (rounded up to whole paragraphs, as DOS
     * loads it) up to the window's end. */
    __memory_paragraphs = (__window_start + 0x10000 - ALIGN(__image_end, 16)) / 16;

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}

ASSERT(__stack_top <= 0xFFF0, "data and stack must fit in the prefix's segment")
ASSERT(__archive_offset - 0x20 == SIZEOF(.image), "the image must follow the header directly")
