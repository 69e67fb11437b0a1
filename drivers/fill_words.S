/*
 * lubench_fill_words(r0 = p, r1 = count, r2 = value): count words from p, which is
 * word aligned, all set to value. Eight registers hold the value, so each
 * store-multiple writes 32 bytes; the loop writes 64 bytes a pass, the rest
 * goes in stores of 32, 16, 8 and 4 bytes. The framebuffer's memory is not
 * cached but buffered: the write buffer takes a store-multiple as one burst.
 */
    .syntax unified
    .arm
    .text

    .global lubench_fill_words
    .type lubench_fill_words, %function
lubench_fill_words:
    push    {r4-r9}
    mov     r3, r2
    mov     r4, r2
    mov     r5, r2
    mov     r6, r2
    mov     r7, r2
    mov     r8, r2
    mov     r9, r2
    subs    r1, r1, #16
    blo     2f
1:  stmia   r0!, {r2-r9}
    stmia   r0!, {r2-r9}
    subs    r1, r1, #16
    bhs     1b
2:  tst     r1, #8                      /* the low 4 bits are the words left */
    stmiane r0!, {r2-r9}
    tst     r1, #4
    stmiane r0!, {r2-r5}
    tst     r1, #2
    stmiane r0!, {r2-r3}
    tst     r1, #1
    strne   r2, [r0]
    pop     {r4-r9}
    bx      lr
    .size lubench_fill_words, . - lubench_fill_words
