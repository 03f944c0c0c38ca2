/* ZYKINTRO.EXE: GNU ld writes the whole file, MZ header included.
 *
 * Load image (what follows the 32-byte header), in paragraphs from the image start:
 *   far data   the picture's pixels, 64000 bytes; reached only through the seam's block copies
 *   code       CS; entry `start`
 *   data       DS = ES = SS: .rodata, .data, then .bss with the interrupt stack and, last of all,
 *              the foreground stack, whose top ends the memory the program keeps
 * No segment fixups: the start-up takes its segments from CS and SS as DOS loaded them.
 *
 * Code and data are separate segments because together they are over 64 KiB: the volume table,
 * the player tables, the font and the scroll strip are near data of the compiled C++.
 *
 * Far data has addresses from 0x10000 on (0x10000 + its offset in the image): no near address
 * can be one, so copy_to_far tells a far data block from a near one by its address alone.
 */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(start)

HEADER_BYTES = 32;
FAR_DATA_BASE = 0x10000;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                              /* "MZ" */
        SHORT(__file_bytes % 512)                  /* bytes in the last 512-byte page */
        SHORT((__file_bytes + 511) / 512)          /* pages in the file */
        SHORT(0)                                   /* segment fixups */
        SHORT(HEADER_BYTES / 16)                   /* header paragraphs */
        SHORT(__bss_paragraphs)                    /* paragraphs needed beyond the file */
        SHORT(0xFFFF)                              /* and wanted: DOS hands over all it has */
        SHORT(__data_paragraph)                    /* SS, relative to the image */
        SHORT(stack_top)                           /* SP */
        SHORT(0)                                   /* checksum, unused */
        SHORT(start)                               /* IP */
        SHORT(__code_paragraph)                    /* CS, relative to the image */
        SHORT(0x1C)                                /* the (empty) fixup table */
        SHORT(0)                                   /* overlay number */
        LONG(0)                                    /* padding to 32 bytes */
    }

    .fardata FAR_DATA_BASE : AT(HEADER_BYTES)
    {
        *(.rodata.PicturePixels)
    }

    .text 0 : AT(ALIGN(LOADADDR(.fardata) + SIZEOF(.fardata), 16))
    {
        *(.text.start)
        *(.text .text.*)
    }
    __code_paragraph = (LOADADDR(.text) - HEADER_BYTES) / 16;

    .data 0 : AT(ALIGN(LOADADDR(.text) + SIZEOF(.text), 16))
    {
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(16);
    }
    __data_paragraph = (LOADADDR(.data) - HEADER_BYTES) / 16;
    __file_bytes = LOADADDR(.data) + SIZEOF(.data);

    .bss (NOLOAD) : ALIGN(16)
    {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        *(.isr_stack)
        *(.stack)
        __bss_end = .;
    }
    __bss_paragraphs = (__bss_end - SIZEOF(.data) + 15) / 16;

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) *(.llvm_addrsig) }
}

ASSERT(SIZEOF(.fardata) <= 0x10000, "far data is over 64 KiB")
ASSERT(SIZEOF(.text) <= 0x10000, "code is over 64 KiB")
ASSERT(stack_top <= 0xFFF0, "data and stacks are over 64 KiB")
ASSERT(stack_top == __bss_end, "the foreground stack must come last")
