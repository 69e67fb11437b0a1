/*
 * What libstdc++'s exception support (pulled in by std::terminate) needs to
 * link, for firmware images only. Each symbol is weak, so a stronger one
 * (a C runtime's, or the memory map's) replaces it.
 *
 * __dso_handle: the identity of the image for destructors registered with
 * __cxa_atexit; one image, so any unique address does.
 * __exidx_start, __exidx_end: the bounds of the unwind index table, which the
 * memory map drops (no exceptions): an empty table, so the unwinder finds no
 * handler and terminates.
 */
    .section .rodata.cxx_link_stopgap, "a", %progbits
    .balign 4
    .weak __dso_handle
    .type __dso_handle, %object
__dso_handle:
    .word   0
    .size __dso_handle, 4

    .weak __exidx_start
    .weak __exidx_end
__exidx_start:
__exidx_end:
