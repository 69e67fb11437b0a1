/*
 * The switch to translated, cached operation of the ARM1176JZF-S, in the
 * order its reference manual requires: nothing cached or translated may
 * survive from before, the table registers are set before M, and the
 * prefetch buffer is flushed after each change that alters how the next
 * instructions are fetched. The map is flat, so the instruction after the
 * SCTLR write is fetched from the same address either way.
 */
    .syntax unified
    .arm

    .equ SCTLR_M, 1 << 0                /* MMU */
    .equ SCTLR_C, 1 << 2                /* data cache */
    .equ SCTLR_Z, 1 << 11               /* branch prediction */
    .equ SCTLR_I, 1 << 12               /* instruction cache */
    .equ SCTLR_XP, 1 << 23              /* ARMv6 descriptors: APX, XN, TEX; no subpages */

    .text

/* lubench_mmu_enable(r0 = TTBR0, r1 = TTBCR, r2 = DACR) */
    .global lubench_mmu_enable
    .type lubench_mmu_enable, %function
lubench_mmu_enable:
    mov     ip, #0
    mcr     p15, 0, ip, c7, c10, 4         /* drain the write buffer: the tables are in memory */
    mcr     p15, 0, ip, c7, c7, 0          /* invalidate instruction and data caches */
    mcr     p15, 0, ip, c7, c5, 6          /* flush the branch target cache */
    mcr     p15, 0, ip, c8, c7, 0          /* invalidate the unified TLB */
    mcr     p15, 0, r1, c2, c0, 2          /* TTBCR: which addresses TTBR0 translates */
    mcr     p15, 0, r0, c2, c0, 0          /* TTBR0 */
    mcr     p15, 0, r2, c3, c0, 0          /* DACR */
    mcr     p15, 0, ip, c7, c10, 4         /* data synchronisation barrier */
    mcr     p15, 0, ip, c7, c5, 4          /* flush prefetch buffer */
    mrc     p15, 0, r3, c1, c0, 0          /* SCTLR */
    orr     r3, r3, #SCTLR_XP
    orr     r3, r3, #(SCTLR_M | SCTLR_C)
    orr     r3, r3, #(SCTLR_Z | SCTLR_I)
    mcr     p15, 0, r3, c1, c0, 0
    mcr     p15, 0, ip, c7, c5, 4          /* flush prefetch buffer */
    bx      lr
    .size lubench_mmu_enable, . - lubench_mmu_enable
