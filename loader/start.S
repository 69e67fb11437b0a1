/*
 * The serial loader's entry and its hand-over to a received image.
 *
 * The board's firmware loads the loader at 0x8000, where images go, so
 * _start first copies the rest of it to the top of its memory map
 * (loader/loader.ld) and runs it there. r0-r2 (machine type, ATAGs or device
 * tree) are kept for the image: it gets them as the firmware gave them.
 */
    .syntax unified
    .arm

    .equ PSR_SVC_IRQ_FIQ_MASKED, 0xD3
    .equ SCTLR_M, 1 << 0                /* MMU */
    .equ SCTLR_C, 1 << 2                /* data cache */
    .equ SCTLR_Z, 1 << 11               /* branch prediction */
    .equ SCTLR_I, 1 << 12               /* instruction cache */

/* _start: runs where the firmware put it (its link address, 0x8000). */
    .section .text.boot, "ax", %progbits
    .global _start
    .type _start, %function
_start:
    msr     cpsr_fc, #PSR_SVC_IRQ_FIQ_MASKED
    ldr     r3, =__loader_load
    ldr     r4, =__loader_start
    ldr     r5, =__loader_copy_end
1:  ldr     r6, [r3], #4
    str     r6, [r4], #4
    cmp     r4, r5
    blo     1b
    ldr     r3, =boot_registers            /* in the copy: its .data */
    stmia   r3, {r0-r2}
    ldr     sp, =__stack_top
    ldr     pc, =loader_main               /* never returns */
    .ltorg
    .size _start, . - _start

    .data
    .global boot_registers
    .type boot_registers, %object
boot_registers:
    .word   0, 0, 0
    .size boot_registers, . - boot_registers

/* loader_hand_over(entry): run the received image as the firmware would
 * have: data cache cleaned, then MMU, data and instruction caches and branch
 * prediction off; instruction cache, branch predictor and TLB invalidated;
 * r0-r2 as the firmware gave them; Supervisor mode, IRQ and FIQ masked. */
    .text
    .global loader_hand_over
    .type loader_hand_over, %function
loader_hand_over:
    mov     r7, r0
    mov     r0, #0
    mcr     p15, 0, r0, c7, c14, 0         /* clean and invalidate the data cache */
    mcr     p15, 0, r0, c7, c10, 4         /* data synchronisation barrier */
    mrc     p15, 0, r1, c1, c0, 0
    bic     r1, r1, #(SCTLR_M | SCTLR_C)
    bic     r1, r1, #(SCTLR_I | SCTLR_Z)
    mcr     p15, 0, r1, c1, c0, 0
    mcr     p15, 0, r0, c7, c5, 0          /* invalidate the instruction cache */
    mcr     p15, 0, r0, c7, c5, 6          /* invalidate the branch predictor */
    mcr     p15, 0, r0, c8, c7, 0          /* invalidate the TLB */
    mcr     p15, 0, r0, c7, c10, 4         /* data synchronisation barrier */
    mcr     p15, 0, r0, c7, c5, 4          /* flush the prefetch buffer */
    msr     cpsr_fc, #PSR_SVC_IRQ_FIQ_MASKED
    ldr     r3, =boot_registers
    ldmia   r3, {r0-r2}
    bx      r7
    .size loader_hand_over, . - loader_hand_over
