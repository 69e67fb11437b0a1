/*
 * Reset entry of the benchmark's images.
 *
 * The board's firmware loads the image at 0x8000 and jumps to its first byte
 * with the MMU and caches off. Nothing here touches a VFP register: until
 * enable_fpu has run, any VFP instruction traps as undefined, and the image
 * has no vectors to catch it. main does the bring-up itself.
 */
    .syntax unified
    .arm

    .equ PSR_SVC_IRQ_FIQ_MASKED, 0xD3  /* mode 10011 Supervisor, T 0, F 1, I 1, flags 0 */
    .equ STACK_TOP, 0x06400000          /* 100 MiB: the one full-descending stack */

/* _start: first instruction of the image. Sets Supervisor mode with IRQ and
 * FIQ masked for good, the stack, and runs main; when main returns the core
 * spins here until the next reset. */
    .section .text.boot, "ax", %progbits
    .global _start
    .type _start, %function
_start:
    msr     cpsr_fc, #PSR_SVC_IRQ_FIQ_MASKED
    mov     sp, #STACK_TOP
    bl      main
halt:
    b       halt
    .size _start, . - _start
