/*
 * Memory map of the serial loader. The board's firmware loads it as one
 * block at 0x8000, where uploads go too, so it runs from the last MiB below
 * 128 MiB (the ARM's memory reaches at least that far on every board with
 * 256 MiB or more and the firmware's default split), above the 100 MiB that
 * images of this project use:
 *
 *   0x8000            _start: copies the rest up, then runs it there
 *   __loader_load     the rest, as loaded (its load address in the ELF)
 *
 *   0x07F00000        __loader_start: code, constants, data (as copied)
 *   __bss_start       zero-initialised data, cleared by clearBss
 *   __stack_top       0x08000000 = __loader_end, the stack growing down
 */
ENTRY(_start)

PHDRS
{
    boot PT_LOAD FLAGS(7);
    loader PT_LOAD FLAGS(7);
}

__loader_start = 0x07F00000;
__loader_end = 0x08000000;
__stack_top = __loader_end;

SECTIONS
{
    . = 0x8000;

    .boot : {
        KEEP(*(.text.boot))   /* _start, its literals */
        . = ALIGN(8);
    } :boot

    __loader_load = .;

    . = __loader_start;

    .text : AT(__loader_load) {
        *(.text .text.* .gnu.linkonce.t.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        . = ALIGN(8);
    } :loader

    .rodata : {
        __rodata_start = .;
        *(.rodata .rodata.* .gnu.linkonce.r.*)
        *(.data .data.* .gnu.linkonce.d.*)
        . = ALIGN(4);
        PROVIDE_HIDDEN(__init_array_start = .);
        KEEP(*(.init_array*))
        PROVIDE_HIDDEN(__init_array_end = .);
        . = ALIGN(8);
        __rodata_end = .;
    } :loader

    __loader_copy_end = .;
    __data_start = __rodata_end;
    __data_end = __rodata_end;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* .gnu.linkonce.b.*)
        *(COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } :loader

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

    /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .gnu.linkonce.armexidx.* .gnu.linkonce.armextab.*) }
}

ASSERT(_start == 0x8000, "_start must be the entry at 0x8000")
ASSERT(__loader_copy_end % 4 == 0, "the copy moves whole words")
ASSERT(__stack_top - __free_start >= 0x10000, "the loader's stack needs 64 KiB")
