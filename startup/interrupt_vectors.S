/*
 * IRQ and FIQ entry of firmware images: the exception vectors
 * (startup/firmware_start.S) branch here.
 *
 * An entry saves what the AAPCS lets a called function clobber: r0-r3, ip
 * and lr of the core, d0-d7 and FPSCR of the VFP unit (d8-d15 a function
 * saves itself). Handlers never unmask IRQ, so an IRQ entry always starts
 * on an empty IRQ stack and its 96-byte frame keeps the stack 8-byte
 * aligned, as the AAPCS asks at a call; the same holds for FIQ with 88
 * bytes, and for the 16 bytes more of the VFP's slow path (below). The
 * return restores the registers and CPSR from SPSR in one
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

    .text

/* lubench_interrupt_stacks_init: the IRQ and FIQ modes' stack pointers, from
 * Supervisor mode with both masked; called by _start before main. */
    .global lubench_interrupt_stacks_init
    .type lubench_interrupt_stacks_init, %function
lubench_interrupt_stacks_init:
    mrs     r0, cpsr
    msr     cpsr_c, #PSR_MODE_IRQ_MASKED
    ldr     sp, =__irq_stack_top         /* startup/firmware.ld: above their guard pages */
    msr     cpsr_c, #PSR_MODE_FIQ_MASKED
    ldr     sp, =__fiq_stack_top
    msr     cpsr_c, r0
    bx      lr
    .size lubench_interrupt_stacks_init, . - lubench_interrupt_stacks_init

/* The VFP unit as an interrupt finds it. A handler may use floating point
 * at any time, so the entry needs the unit on (FPEXC.EN) and with no
 * bounce pending (FPEXC.EX clear): with EN clear the entry's own vpush is
 * undefined, and with EX set a VFP11 would take the program's bounce at the
 * vpush, in the handler's context instead of the program's. Both are rare,
 * so one test covers them: FPEXC + EN overflows (V set) only when FPEXC's
 * top bits EX:EN are 01, whatever the bits below. Otherwise the slow path
 * keeps FPEXC, and FPINST and FPINST2 if a bounce is pending, switches the
 * unit on with no bounce, runs the handlers as usual, and puts all three
 * back last: the program's bounce is then taken at its next VFP
 * instruction, as if no interrupt had come, and a unit it had switched off
 * is off again. This is the ARM1176's context switch of the VFP11.
 * Interrupts are unmasked only in main, after enable_fpu granted CP10, so
 * FPEXC is always readable here. */
    .equ FPEXC_EX, 1 << 31
    .equ FPEXC_EN, 1 << 30

/* reg: FPEXC as the interrupt found it. Switch the unit on so that FPINST
 * and FPINST2 read, and push FPEXC, FPINST, FPINST2 and a fourth word (16
 * bytes keep the stack 8-byte aligned); then on, with no bounce. */
    .macro vfp_enter reg, scratch1, scratch2
    orr     \scratch1, \reg, #FPEXC_EN
    vmsr    fpexc, \scratch1
    tst     \reg, #FPEXC_EX
    vmrsne  \scratch1, fpinst
    vmrsne  \scratch2, fpinst2
    push    {\reg, \scratch1, \scratch2, ip}
    mov     \scratch1, #FPEXC_EN
    vmsr    fpexc, \scratch1
    .endm

/* The program's FPINST and FPINST2 if it had a bounce pending, then its
 * FPEXC, last. */
    .macro vfp_leave reg, scratch1, scratch2
    pop     {\reg, \scratch1, \scratch2, ip}
    tst     \reg, #FPEXC_EX
    vmsrne  fpinst, \scratch1
    vmsrne  fpinst2, \scratch2
    vmsr    fpexc, \reg
    .endm

/* The IRQ handlers' part of the entry, between the saves of the core's and
 * the VFP unit's state: d0-d7 and FPSCR, then lubench_irq_dispatch with the
 * interrupted instruction. */
    .macro irq_handlers
    vpush   {d0-d7}
    vmrs    r0, fpscr
    push    {r0, r1}                     /* FPSCR, and a word for 8-byte alignment: 96 bytes */
    sub     r0, lr, #4
    bl      lubench_irq_dispatch
    pop     {r0, r1}
    vmsr    fpscr, r0
    vpop    {d0-d7}
    .endm

/* IRQ: lr is the interrupted instruction plus 4. lubench_irq_dispatch
 * (drivers/irq.cpp) takes the interrupted instruction's address. */
    .global lubench_irq_vector
    .type lubench_irq_vector, %function
lubench_irq_vector:
    push    {r0-r3, ip, lr}
    vmrs    r1, fpexc
    cmn     r1, #FPEXC_EN                /* V set: on, no bounce pending */
    bvc     irq_vfp_off_or_bounce
    irq_handlers
    pop     {r0-r3, ip, lr}
    clrex                                /* the exclusive monitor: see the top */
    subs    pc, lr, #4                   /* back, SPSR to CPSR */
irq_vfp_off_or_bounce:
    vfp_enter r1, r2, r3
    irq_handlers
    vfp_leave r1, r2, r3
    pop     {r0-r3, ip, lr}
    clrex
    subs    pc, lr, #4
    .size lubench_irq_vector, . - lubench_irq_vector

/* The FIQ handler's part, with r8 the handler: r8-r12 are FIQ mode's own,
 * so they serve unsaved. */
    .macro fiq_handler_call
    vpush   {d0-d7}
    vmrs    r0, fpscr
    push    {r0}                         /* FPSCR: 20 + 64 + 4 = 88 bytes */
    blx     r8
    pop     {r0}
    vmsr    fpscr, r0
    vpop    {d0-d7}
    .endm

/* FIQ: with no handler attached the FIQ is reported as unexpected
 * (lubench_fiq_entry, in startup/firmware_start.S), lr as it came. */
    .global lubench_fiq_vector
    .type lubench_fiq_vector, %function
lubench_fiq_vector:
    ldr     r8, =lubench_fiq_handler
    ldr     r8, [r8]
    cmp     r8, #0
    beq     lubench_fiq_entry
    sub     lr, lr, #4
    push    {r0-r3, lr}
    vmrs    r9, fpexc
    cmn     r9, #FPEXC_EN                /* V set: on, no bounce pending */
    bvc     fiq_vfp_off_or_bounce
    fiq_handler_call
    clrex
    ldm     sp!, {r0-r3, pc}^
fiq_vfp_off_or_bounce:
    vfp_enter r9, r10, r11
    fiq_handler_call
    vfp_leave r9, r10, r11
    clrex
    ldm     sp!, {r0-r3, pc}^
    .size lubench_fiq_vector, . - lubench_fiq_vector
    .ltorg
