/*
 * Memory map of a firmware image built with lubench_add_firmware. The
 * board's firmware loads it as one block at 0x8000; addresses are physical.
 * Unlike the benchmark's map, what is read-only (code, constants, the
 * constructor tables) ends on a 4 KiB page boundary, so that the MMU can
 * keep it read-only and the data never executable, and the stack has a
 * fixed size with a guard below it that the heap never reaches:
 *
 *   0x0000          never mapped by the MMU: null pointers; its tables
 *   0x8000          _start, then all code
 *   __rodata_start  constants and the constructor and destructor tables
 *   __ro_end        4 KiB boundary: the read-only part ends
 *   __data_start    initialised variables
 *   __bss_start     zero-initialised data, cleared by clearBss; not in the file
 *   __bss_end       the IRQ and FIQ stacks, each above a 4 KiB guard page
 *                   the MMU never maps
 *   __heap_start    the heap, growing up to __heap_limit
 *   __heap_limit    the stack guard, 1 MiB, never mapped
 *   __stack_limit   the lowest address the stack may use
 *   __stack_top     0x6400000, the stack growing down
 *
 * __stack_size (a multiple of 1 MiB, 1 MiB unless the image sets it with
 * --defsym) is the stack's reserve.
 */
ENTRY(_start)

PHDRS
{
    image PT_LOAD FLAGS(7);   /* PF_R | PF_W | PF_X: one block, as loaded */
    tls PT_TLS;               /* the thread-local block (picolibc's errno) */
}

__stack_top = 0x6400000;
PROVIDE(__stack_size = 0x100000);
__stack_guard_size = 0x100000;
__stack_limit = __stack_top - __stack_size;
__heap_limit = __stack_limit - __stack_guard_size;

SECTIONS
{
    . = 0x8000;

    .text : {
        KEEP(*(.text.boot))   /* _start: the first instruction, the entry point */
        /* The fault report's text and code, below all other code: with the
         * MMU off a runaway stack reaches them last (startup/faults.cpp). */
        *(.rodata.fault_report)
        *(.text.fault_report)
        *(.text .text.* .gnu.linkonce.t.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        . = ALIGN(8);
    } :image

    .rodata : {
        __rodata_start = .;
        *(.rodata .rodata.* .gnu.linkonce.r.*)
        /* Constructor tables: walked by picolibc's __libc_init_array. */
        . = ALIGN(4);
        PROVIDE_HIDDEN(__preinit_array_start = .);
        KEEP(*(.preinit_array*))
        PROVIDE_HIDDEN(__preinit_array_end = .);
        PROVIDE_HIDDEN(__init_array_start = .);
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        PROVIDE_HIDDEN(__init_array_end = .);
        /* Destructor table (destructor-attribute functions; statics' own
         * destructors go through __cxa_atexit): walked by picolibc's
         * __libc_fini_array, which its exit calls after the atexit functions. */
        PROVIDE_HIDDEN(__fini_array_start = .);
        KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*)))
        KEEP(*(.fini_array))
        PROVIDE_HIDDEN(__fini_array_end = .);
        . = ALIGN(8);
    } :image

    /* The unwind tables and their index, read-only like the code, sorted by
     * function: the linker covers code without an entry (C, units without
     * exceptions) with "cannot unwind". libgcc's unwinder finds a frame's
     * entry in the index by binary search when a unit built with exceptions
     * throws, so a throw through such a frame ends in std::terminate rather
     * than in another function's entry; the call chain after a FAULT or
     * PANIC line is found from the same tables. */
    .ARM.extab : {
        *(.ARM.extab* .gnu.linkonce.armextab.*)
    } :image
    .ARM.exidx : {
        PROVIDE_HIDDEN(__exidx_start = .);
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        PROVIDE_HIDDEN(__exidx_end = .);
        . = ALIGN(8);
        __rodata_end = .;
    } :image

    . = ALIGN(4096);
    __ro_end = .;

    .data : {
        __data_start = .;
        *(.data .data.* .gnu.linkonce.d.*)
        . = ALIGN(8);
        __data_end = .;
    } :image

    /* The one thread's thread-local block, in place: initialised part, then
     * the zero-initialised part, which clearBss clears with the BSS. The
     * start-up points the thread pointer at it (picolibc's _set_tls and
     * TPIDRURO). The linker does not advance past .tbss, hence the space. */
    .tdata : {
        . = ALIGN(8);
        __tls_base = .;
        *(.tdata .tdata.* .gnu.linkonce.td.*)
        . = ALIGN(8);
    } :image :tls
    .tbss (NOLOAD) : {
        __bss_start = .;
        *(.tbss .tbss.* .gnu.linkonce.tb.*)
        *(.tcommon)
    } :image :tls
    __tdata_source = ADDR(.tdata);
    __tdata_size = SIZEOF(.tdata);
    __tbss_offset = ADDR(.tbss) - ADDR(.tdata);
    __tbss_size = SIZEOF(.tbss);
    __tls_align = MAX(ALIGNOF(.tdata), ALIGNOF(.tbss));
    __arm32_tls_tcb_offset = MAX(8, __tls_align);
    .tbss_space (NOLOAD) : {
        . = ADDR(.tbss) + SIZEOF(.tbss);
    } :image

    .bss (NOLOAD) : {
        *(.bss .bss.* .gnu.linkonce.b.*)
        *(COMMON)
        . = ALIGN(8);
        __bss_end = .;
    } :image

    /* The IRQ and FIQ modes' stacks, each with a guard page below it: a
     * handler's runaway recursion faults there, as main's does in its own
     * guard, instead of writing down over the data. 20 KiB on a 32 KiB
     * boundary: one MiB holds both guards, so one page table maps them.
     * Never cleared, never in the file. */
    .interrupt_stacks (NOLOAD) : ALIGN(0x8000) {
        __irq_stack_guard = .;
        . += 0x1000;
        __irq_stack_limit = .;
        . += 0x2000;
        __irq_stack_top = .;
        __fiq_stack_guard = .;
        . += 0x1000;
        __fiq_stack_limit = .;
        . += 0x1000;
        __fiq_stack_top = .;
    } :image
    __heap_start = .;

    __free_start = ALIGN(__heap_start, 4096);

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
}

ASSERT(_start == 0x8000, "_start must be the entry at 0x8000")
ASSERT(__bss_start % 8 == 0 && __bss_end % 8 == 0, "the zero-initialised region is 8-byte aligned")
ASSERT(__stack_size > 0 && __stack_size % 0x100000 == 0, "the stack size is a whole number of MiB")
ASSERT(__free_start <= __heap_limit, "the image, its stack and the stack guard need room below 0x6400000")
ASSERT(__irq_stack_guard / 0x100000 == (__fiq_stack_top - 1) / 0x100000, "the interrupt stacks' guards share a MiB")
