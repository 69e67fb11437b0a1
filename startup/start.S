/*
 * Reset entry and processor control for the ARM1176JZF-S.
 *
 * The board's firmware loads the image at 0x8000 and jumps to its first byte
 * with the MMU and caches off. Nothing here touches a VFP register: until
 * enable_fpu has run, any VFP instruction traps as undefined, and the image
 * has no vectors to catch it.
 */
    .syntax unified
    .arm
    .fpu vfpv2

    .equ PSR_SVC_IRQ_FIQ_MASKED, 0xD3  /* mode 10011 Supervisor, T 0, F 1, I 1, flags 0 */
    .equ STACK_TOP, 0x06400000          /* 100 MiB: the one full-descending stack */

    .equ CPACR_CP10_CP11_FULL, 0xF << 20  /* bits 23-20: full access to the VFP unit */
    .equ FPEXC_EN, 1 << 30
    .equ SCTLR_I, 1 << 12               /* instruction cache */
    .equ SCTLR_C, 1 << 2                /* data cache */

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

    .text

/* enable_fpu: grant access to coprocessors 10 and 11 (the VFP unit), keeping
 * the other CPACR bits, then switch the unit on. FPSCR keeps its reset
 * value: round to nearest, no flush-to-zero, no traps. */
    .global enable_fpu
    .type enable_fpu, %function
enable_fpu:
    mrc     p15, 0, r0, c1, c0, 2          /* CPACR */
    orr     r0, r0, #CPACR_CP10_CP11_FULL
    mcr     p15, 0, r0, c1, c0, 2
    /* The ARM1176 may have fetched the next instructions under the old
     * access rights: flush the prefetch buffer, or the FPEXC write can
     * still trap as undefined on the board. */
    mov     r0, #0
    mcr     p15, 0, r0, c7, c5, 4          /* flush prefetch buffer */
    mov     r0, #FPEXC_EN                  /* all other FPEXC bits 0 */
    vmsr    fpexc, r0
    bx      lr
    .size enable_fpu, . - enable_fpu

/* start_l1cache: invalidate both level-1 caches and the TLB, then enable the
 * instruction and data caches. Called once while the caches are still off
 * from reset, so there is nothing to clean. The MMU stays off, and with it
 * off the ARM1176 caches instructions only: data accesses stay uncached. */
    .global start_l1cache
    .type start_l1cache, %function
start_l1cache:
    mov     r0, #0
    mcr     p15, 0, r0, c7, c7, 0          /* invalidate instruction and data caches */
    mcr     p15, 0, r0, c8, c7, 0          /* invalidate the unified TLB */
    mrc     p15, 0, r0, c1, c0, 0          /* SCTLR */
    orr     r0, r0, #SCTLR_I
    orr     r0, r0, #SCTLR_C
    mcr     p15, 0, r0, c1, c0, 0
    bx      lr
    .size start_l1cache, . - start_l1cache

/* stop_l1cache: disable both level-1 caches; no clean, no invalidate. */
    .global stop_l1cache
    .type stop_l1cache, %function
stop_l1cache:
    mrc     p15, 0, r0, c1, c0, 0
    bic     r0, r0, #SCTLR_I
    bic     r0, r0, #SCTLR_C
    mcr     p15, 0, r0, c1, c0, 0
    bx      lr
    .size stop_l1cache, . - stop_l1cache

/* stack_pointer: the caller's stack pointer (a leaf: nothing is pushed). */
    .global stack_pointer
    .type stack_pointer, %function
stack_pointer:
    mov     r0, sp
    bx      lr
    .size stack_pointer, . - stack_pointer
