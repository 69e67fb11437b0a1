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
 * subnormal operands, some NaNs and possible underflows to support code,
 * which does not exist here: an undefined-instruction exception. */
    .global enable_runfast
    .type enable_runfast, %function
enable_runfast:
    mov     r0, #FPSCR_RUNFAST
    vmsr    fpscr, r0
    bx      lr
    .size enable_runfast, . - enable_runfast

/* read_vfp_exception_state(r0: state): before enable_fpu, reading FPEXC is
 * itself undefined, which inside the undefined-instruction report would
 * recurse for ever: check CPACR first. With FPEXC.EN clear FPEXC reads, but
 * FPINST and FPINST2 do not: the unit is off and holds no bounce. */
    .global read_vfp_exception_state
    .type read_vfp_exception_state, %function
read_vfp_exception_state:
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
    .size read_vfp_exception_state, . - read_vfp_exception_state
