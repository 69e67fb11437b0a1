/* ARMv6 instructions in a user's assembler file: they assemble because the
 * firmware's own sources are built for the ARM1176. */
    .syntax unified
    .arm
    .text

/* swap_halves(r0): the two halfwords exchanged, byte order within each kept:
 * rev reverses all four bytes, rev16 restores the order within each half. */
    .global swap_halves
    .type swap_halves, %function
swap_halves:
    rev     r0, r0
    rev16   r0, r0
    bx      lr
    .size swap_halves, . - swap_halves

/* exclusive_add(r0: word, r1: n): adds n with ldrex/strex, returns the old
 * value; a data memory barrier (CP15) after the store. */
    .global exclusive_add
    .type exclusive_add, %function
exclusive_add:
1:  ldrex   r2, [r0]
    add     r3, r2, r1
    strex   ip, r3, [r0]
    cmp     ip, #0
    bne     1b
    mov     ip, #0
    mcr     p15, 0, ip, c7, c10, 5
    mov     r0, r2
    bx      lr
    .size exclusive_add, . - exclusive_add
