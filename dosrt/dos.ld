/* ORVSCAN.EXE: a 32-byte MZ header written here, then the code segment, then
   the data segment (constants, initialised data; then zeroed data and the
   stack, which DOS only allocates). No relocations: the start-up code takes
   its data segment from SS, which DOS sets from the header. After the stack
   lies the block the program hands to firmware (dos_data_block), of the
   size dos/realmode.cpp defines as DATA_BLOCK_BYTES. */
ENTRY(_start)

STACK_BYTES = 4096;

SECTIONS
{
    .header 0 : AT(0) {
        SHORT(0x5A4D)                                   /* "MZ" */
        SHORT(__image_bytes % 512)                      /* bytes in the last page */
        SHORT((__image_bytes + 511) / 512)              /* pages */
        SHORT(0)                                        /* relocations */
        SHORT(2)                                        /* header paragraphs */
        SHORT(__extra_paragraphs)                       /* minimum allocation */
        SHORT(__extra_paragraphs)                       /* maximum: no more than needed */
        SHORT(__text_paragraphs)                        /* SS, relative to the image */
        SHORT(__stack_top)                              /* SP */
        SHORT(0)                                        /* checksum */
        SHORT(_start)                                   /* IP */
        SHORT(0)                                        /* CS, relative to the image */
        SHORT(0x1C)                                     /* relocation table offset */
        SHORT(0)                                        /* overlay */
        LONG(0)
    }

    .text 0 : AT(32) {
        *(.text.start)
        *(.text .text.*)
    }
    __text_bytes = SIZEOF(.text);
    __text_paragraphs = (__text_bytes + 15) / 16;

    .data 0 : AT(32 + __text_paragraphs * 16) {
        *(.rodata .rodata.*)
        *(.data .data.*)
        __init_start = .;
        *(.init_array .init_array.* .ctors .ctors.*)
        __init_end = .;
    }
    __data_file_bytes = SIZEOF(.data);

    .bss ALIGN(16) (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    __stack_top = __bss_end + STACK_BYTES;

    __image_bytes = 32 + __text_paragraphs * 16 + __data_file_bytes;
    __extra_paragraphs = (__stack_top - __data_file_bytes + DATA_BLOCK_BYTES + 15) / 16;

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}

ASSERT(__init_end == __init_start, "static constructors are not run by the start-up code")
