/*
 * IRQ and FIQ entry of firmware images: the exception vectors
 * (startup/firmware_start.S) branch here.
 *
 * An entry saves what the AAPCS lets a called function clobber: r0-r3, ip
 * and lr of the core, d0-d7 and FPSCR of the VFP unit (d8-d15 a function
 * saves itself). Handlers never unmask IRQ, so an IRQ entry always starts
 * on an empty IRQ stack and its 96-byte frame keeps the stack 8-byte
 * aligned, as the AAPCS asks at a call; the same holds for FIQ with 88
 * bytes. The return restores the registers and CPSR from SPSR in one
 * instruction, to the interrupted instruction itself.
 *
 * Each return clears the local exclusive monitor first (CLREX): the
 * ARM1176 clears it neither on taking an exception nor on returning. A
 * program interrupted between its LDREX and STREX, whose handler stored to
 * the same word, would otherwise see its STREX succeed and the handler's
 * store lost; cleared, the STREX fails and the program tries again.
 */
    .syntax unified
    .arm
    .fpu vfpv2

    .equ PSR_MODE_IRQ_MASKED, 0xD2      /* IRQ mode, IRQ and FIQ masked */
    .equ PSR_MODE_FIQ_MASKED, 0xD1      /* FIQ mode, IRQ and FIQ masked */
    .equ IRQ_STACK_BYTES, 8192
    .equ FIQ_STACK_BYTES, 4096
    .equ RUNNING_IRQ, 0                 /* lubench_handlers_running (drivers/fatal.h): one byte each */
    .equ RUNNING_FIQ, 1

    .text

/* interrupt_stacks_init: the IRQ and FIQ modes' stack pointers, from
 * Supervisor mode with both masked; called by _start before main. */
    .global interrupt_stacks_init
    .type interrupt_stacks_init, %function
interrupt_stacks_init:
    mrs     r0, cpsr
    msr     cpsr_c, #PSR_MODE_IRQ_MASKED
    ldr     sp, =irq_stack_top
    msr     cpsr_c, #PSR_MODE_FIQ_MASKED
    ldr     sp, =fiq_stack_top
    msr     cpsr_c, r0
    bx      lr
    .size interrupt_stacks_init, . - interrupt_stacks_init

/* IRQ: lr is the interrupted instruction plus 4. irq_dispatch
 * (drivers/irq.cpp) takes the interrupted instruction's address. */
    .global irq_vector
    .type irq_vector, %function
irq_vector:
    push    {r0-r3, ip, lr}
    vpush   {d0-d7}
    vmrs    r0, fpscr
    push    {r0, r1}                     /* FPSCR, and a word to keep 8-byte alignment */
    ldr     r1, =lubench_handlers_running
    mov     r2, #1
    strb    r2, [r1, #RUNNING_IRQ]
    sub     r0, lr, #4
    bl      irq_dispatch
    ldr     r1, =lubench_handlers_running
    mov     r2, #0
    strb    r2, [r1, #RUNNING_IRQ]
    pop     {r0, r1}
    vmsr    fpscr, r0
    vpop    {d0-d7}
    pop     {r0-r3, ip, lr}
    clrex                                /* the exclusive monitor: see the top */
    subs    pc, lr, #4                   /* back, SPSR to CPSR */
    .size irq_vector, . - irq_vector

/* FIQ: r8-r12 are FIQ mode's own, so r8-r10 serve unsaved. With
 * no handler attached the FIQ is reported as unexpected (fiq_entry, in
 * startup/firmware_start.S), lr as it came. */
    .global fiq_vector
    .type fiq_vector, %function
fiq_vector:
    ldr     r8, =lubench_fiq_handler
    ldr     r8, [r8]
    cmp     r8, #0
    beq     fiq_entry
    sub     lr, lr, #4
    push    {r0-r3, lr}
    vpush   {d0-d7}
    vmrs    r0, fpscr
    push    {r0}
    ldr     r9, =lubench_handlers_running
    mov     r10, #1
    strb    r10, [r9, #RUNNING_FIQ]
    blx     r8
    ldr     r9, =lubench_handlers_running
    mov     r10, #0
    strb    r10, [r9, #RUNNING_FIQ]
    pop     {r0}
    vmsr    fpscr, r0
    vpop    {d0-d7}
    clrex
    ldm     sp!, {r0-r3, pc}^
    .size fiq_vector, . - fiq_vector
    .ltorg

    .bss
    .balign 8
    .global irq_stack, irq_stack_top, fiq_stack, fiq_stack_top  /* for the call chain */
irq_stack:
    .space  IRQ_STACK_BYTES
irq_stack_top:
fiq_stack:
    .space  FIQ_STACK_BYTES
fiq_stack_top:
