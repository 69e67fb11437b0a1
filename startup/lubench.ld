/*
 * Memory map of the image. The board's firmware loads it as one block at
 * 0x8000 and it runs there with the MMU off: addresses are physical, and no
 * start-up code copies or relocates anything. One loadable segment, readable,
 * writable and executable:
 *
 *   0x8000          _start, then all code
 *   __rodata_start  everything with an initial value, constants and
 *                   variables alike, changed in place (the solver rewrites A)
 *   __bss_start     zero-initialised data, cleared by clearBss; not in the file
 *   __bss_end       the heap, growing up towards the stack
 *   0x6400000       stack top, growing down
 */
ENTRY(_start)

PHDRS
{
    image PT_LOAD FLAGS(7);   /* PF_R | PF_W | PF_X */
}

SECTIONS
{
    . = 0x8000;

    .text : {
        KEEP(*(.text.boot))   /* _start: the first instruction, the entry point */
        *(.text .text.* .gnu.linkonce.t.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        . = ALIGN(8);         /* the data that follows starts on a double */
    } :image

    .rodata : {
        __rodata_start = .;
        *(.rodata .rodata.* .gnu.linkonce.r.*)
        *(.data .data.* .gnu.linkonce.d.*)
        /* Constructor tables: newlib walks them in the start-up of firmware
           images built with lubench_add_firmware (the benchmark's images
           have none, and the symbols exist only where something refers to
           them). */
        . = ALIGN(4);
        PROVIDE_HIDDEN(__preinit_array_start = .);
        KEEP(*(.preinit_array*))
        PROVIDE_HIDDEN(__preinit_array_end = .);
        PROVIDE_HIDDEN(__init_array_start = .);
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        PROVIDE_HIDDEN(__init_array_end = .);
        KEEP(*(.fini_array*))
        . = ALIGN(8);
        __rodata_end = .;
    } :image

    /* No separate region for initialised variables: they live above. */
    __data_start = __rodata_end;
    __data_end = __rodata_end;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* .gnu.linkonce.b.*)
        *(COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } :image

    __free_start = ALIGN(__bss_end, 4096);

    .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
    .comment 0 : { *(.comment) }
    .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }
    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_line 0 : { *(.debug_line .debug_line.*) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_str 0 : { *(.debug_str) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
    .debug_loc 0 : { *(.debug_loc) }
    .debug_ranges 0 : { *(.debug_ranges) }

    /* Unwind tables: nothing in the image unwinds. */
    /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .gnu.linkonce.armexidx.* .gnu.linkonce.armextab.*) }
}

ASSERT(_start == 0x8000, "_start must be the entry at 0x8000")
ASSERT(__bss_start % 8 == 0 && __bss_end % 8 == 0, "the zero-initialised region is 8-byte aligned")
ASSERT(__free_start < 0x6400000, "heap and stack need room below the stack top")
