/*
 * The VFP11's control registers for firmware images built with
 * lubench_add_firmware (declared in startup/vfp.h).
 */
    .syntax unified
    .arm
    .fpu vfpv2

    .equ FPSCR_RUNFAST, (1 << 24) | (1 << 25)  /* FZ | DN; RMode 0, no trap enabled */
    .equ CPACR_CP10_PRIVILEGED, 1 << 20       /* what enable_fpu grants first */
    .equ FPEXC_EN, 1 << 30

    .text

/* enable_runfast: in full-compliance mode (the reset state) the VFP11 hands
 * subnormal operands, some NaNs and possible underflows to support code
 * (lubench_vfp_bounce_entry below), through an undefined-instruction exception:
 * RunFast never does, and costs nothing. */
    .global enable_runfast
    .type enable_runfast, %function
enable_runfast:
    mov     r0, #FPSCR_RUNFAST
    vmsr    fpscr, r0
    bx      lr
    .size enable_runfast, . - enable_runfast

/* lubench_read_vfp_exception_state(r0: state): before enable_fpu, reading
 * FPEXC is itself undefined, which inside the undefined-instruction report
 * would recurse for ever: check CPACR first. With FPEXC.EN clear FPEXC reads, but
 * FPINST and FPINST2 do not: the unit is off and holds no bounce. */
    .global lubench_read_vfp_exception_state
    .type lubench_read_vfp_exception_state, %function
lubench_read_vfp_exception_state:
    mrc     p15, 0, r1, c1, c0, 2          /* CPACR */
    tst     r1, #CPACR_CP10_PRIVILEGED
    moveq   r0, #0
    bxeq    lr
    vmrs    r1, fpexc
    tst     r1, #FPEXC_EN
    moveq   r0, #0
    bxeq    lr
    vmrs    r2, fpinst
    vmrs    r3, fpinst2
    stm     r0, {r1, r2, r3}
    mov     r0, #1
    bx      lr
    .size lubench_read_vfp_exception_state, . - lubench_read_vfp_exception_state

/* lubench_vfp_bounce_entry: the undefined-instruction vector's first stop
 * (firmware_start.S). A VFP11 bounce (CP10 granted, FPEXC.EN set, EX or DEX
 * set, ARM state) is completed by lubench_complete_vfp_bounce
 * (vfp_support.cpp) on a copy of the registers, which are then loaded back. For EX the
 * instruction that took the exception is the trigger, which did not run:
 * the return goes back to it (lr - 4). For DEX that instruction is the one
 * that bounced, now complete: the return goes on after it (lr). Anything
 * else, a bounce the support code does not complete, and any bounce in an
 * image without the support code (it comes with the IEEE_SUBNORMALS option),
 * goes on to lubench_undefined_report with every register as found (FPEXC
 * too, for the FAULT line's VFP bounce words).
 *
 * Undefined mode's own stack, loaded on each entry (no mode else uses it);
 * FIQ is masked as IRQ is, so that no handler's VFP instruction can bounce
 * into this frame. While EX or DEX is set every VFP instruction but the
 * moves of the system registers traps: FPEXC is cleared to EN first. The
 * support code preserves r4-r11 and uses no VFP register. */
    .equ PSR_T, 1 << 5
    .equ FPEXC_EX, 1 << 31
    .equ FPEXC_DEX, 1 << 29
    .equ BOUNCE_STATE, 0                   /* struct VfpExceptionState: fpexc, fpinst, fpinst2 */
    .equ BOUNCE_REGISTERS, 12              /* struct VfpRegisterFile: s0-s31, fpscr */
    .equ BOUNCE_FPSCR, BOUNCE_REGISTERS + 32 * 4
    .equ BOUNCE_FRAME, BOUNCE_FPSCR + 4    /* 144: the stack stays 8-byte aligned */
    .equ BOUNCE_STACK_BYTES, 2048
    .equ SAVED_LR, 5 * 4                   /* in push {r0-r3, r12, lr} */

    .weak lubench_complete_vfp_bounce
    .global lubench_vfp_bounce_entry
    .type lubench_vfp_bounce_entry, %function
lubench_vfp_bounce_entry:
    ldr     sp, =vfp_bounce_stack_top
    push    {r0-r3, r12, lr}
    cpsid   f
    mrs     r0, spsr
    tst     r0, #PSR_T                     /* no VFP instruction in Thumb state */
    bne     .Lnot_a_bounce
    mrc     p15, 0, r0, c1, c0, 2          /* CPACR: reading FPEXC without CP10 traps */
    tst     r0, #CPACR_CP10_PRIVILEGED
    beq     .Lnot_a_bounce
    vmrs    r1, fpexc
    tst     r1, #FPEXC_EN
    beq     .Lnot_a_bounce
    tst     r1, #(FPEXC_EX | FPEXC_DEX)
    beq     .Lnot_a_bounce
    ldr     r0, =lubench_complete_vfp_bounce /* weak: only IEEE_SUBNORMALS links it */
    cmp     r0, #0
    beq     .Lnot_a_bounce
    sub     sp, sp, #BOUNCE_FRAME
    vmrs    r2, fpinst
    vmrs    r3, fpinst2
    stm     sp, {r1, r2, r3}
    mov     r0, #FPEXC_EN
    vmsr    fpexc, r0
    add     r0, sp, #BOUNCE_REGISTERS
    vstmia  r0, {d0-d15}
    vmrs    r1, fpscr
    str     r1, [sp, #BOUNCE_FPSCR]
    mov     r1, sp
    ldr     r2, [lr, #-4]                  /* the instruction that took the exception */
    bl      lubench_complete_vfp_bounce    /* r0: the registers, r1: the state, r2: it */
    cmp     r0, #0
    beq     .Lbounce_not_completed
    add     r0, sp, #BOUNCE_REGISTERS
    vldmia  r0, {d0-d15}
    ldr     r1, [sp, #BOUNCE_FPSCR]
    vmsr    fpscr, r1
    ldr     r1, [sp, #BOUNCE_STATE]
    add     sp, sp, #BOUNCE_FRAME
    tst     r1, #FPEXC_EX                  /* EX: the trigger runs again */
    ldrne   r1, [sp, #SAVED_LR]
    subne   r1, r1, #4
    strne   r1, [sp, #SAVED_LR]
    pop     {r0-r3, r12, lr}
    clrex                                  /* as every exception return (interrupt_vectors.S) */
    movs    pc, lr                         /* SPSR to CPSR */
.Lbounce_not_completed:
    ldr     r0, [sp, #BOUNCE_STATE]
    vmsr    fpexc, r0                      /* as found, for the report */
    add     sp, sp, #BOUNCE_FRAME
.Lnot_a_bounce:
    pop     {r0-r3, r12, lr}
    b       lubench_undefined_report
    .size lubench_vfp_bounce_entry, . - lubench_vfp_bounce_entry
    .ltorg

    .bss
    .balign 8
vfp_bounce_stack:
    .space  BOUNCE_STACK_BYTES
vfp_bounce_stack_top:
