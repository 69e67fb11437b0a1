/*
 * Processor control for the ARM1176JZF-S, shared by every image. Nothing here
 * touches a VFP register but enable_fpu's switch itself: until it has run,
 * any VFP instruction traps as undefined.
 */
    .syntax unified
    .arm
    .fpu vfpv2

    .equ CPACR_CP10_CP11_FULL, 0xF << 20  /* bits 23-20: full access to the VFP unit */
    .equ FPEXC_EN, 1 << 30
    .equ SCTLR_I, 1 << 12               /* instruction cache */
    .equ SCTLR_C, 1 << 2                /* data cache */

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

/* stop_l1cache: write every dirty data cache line back and drop it, then
 * disable both level-1 caches. With the MMU on the data cache is write-back:
 * switched off without the clean, it would leave the core reading stale
 * memory. With the MMU off it holds nothing, and the clean costs nothing.
 * Nothing is stored between the clean and the SCTLR write. */
    .global stop_l1cache
    .type stop_l1cache, %function
stop_l1cache:
    mov     r0, #0
    mcr     p15, 0, r0, c7, c14, 0         /* clean and invalidate the data cache */
    mcr     p15, 0, r0, c7, c10, 4         /* data synchronisation barrier */
    mrc     p15, 0, r0, c1, c0, 0
    bic     r0, r0, #SCTLR_I
    bic     r0, r0, #SCTLR_C
    mcr     p15, 0, r0, c1, c0, 0
    bx      lr
    .size stop_l1cache, . - stop_l1cache

/* lubench_stack_pointer: the caller's stack pointer (a leaf: nothing is pushed). */
    .global lubench_stack_pointer
    .type lubench_stack_pointer, %function
lubench_stack_pointer:
    mov     r0, sp
    bx      lr
    .size lubench_stack_pointer, . - lubench_stack_pointer
