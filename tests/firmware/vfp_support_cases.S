/*
 * The instructions whose bounces tests/firmware/vfp_support.cpp completes
 * with the support code and runs on the emulator's VFP, each in a function
 * of its own whose first word (and second, for a pair) is its encoding;
 * and triggers for the support code's entry.
 */
    .syntax unified
    .arm
    .fpu vfpv2

    .text

/* run_native(r0: struct VfpRegisterFile*, r1: case): d0-d15 and FPSCR
 * from the file, the case's instruction(s), then both back into it; FPSCR
 * is left as it was. */
    .global run_native
    .type run_native, %function
run_native:
    push    {r4, r5, r6, lr}
    vpush   {d8-d15}
    mov     r4, r0
    vmrs    r6, fpscr
    vldmia  r4, {d0-d15}
    ldr     r5, [r4, #128]
    vmsr    fpscr, r5
    blx     r1
    vmrs    r5, fpscr
    vstmia  r4, {d0-d15}
    str     r5, [r4, #128]
    vmsr    fpscr, r6
    vpop    {d8-d15}
    pop     {r4, r5, r6, pc}
    .size run_native, . - run_native

/* r2, r3, r12 across the exception: 1 in r0 if they survived, else 0. */
    .macro mark
    ldr     r2, =0x22222222
    ldr     r3, =0x33333333
    ldr     r12, =0xCCCCCCCC
    .endm
    .macro survived
    ldr     r0, =0x22222222
    cmp     r2, r0
    ldreq   r0, =0x33333333
    cmpeq   r3, r0
    ldreq   r0, =0xCCCCCCCC
    cmpeq   r12, r0
    moveq   r0, #1
    movne   r0, #0
    .endm

/* The emulator never bounces and keeps only EN of FPEXC: these switch the
 * unit off, so that their VFP instruction takes the undefined-instruction
 * exception as a bounce's would; a debugger then hands the support code's
 * entry the FPEXC and FPINST words of a bounce as it reads them
 * (tests/emu/vfp_bounce_test.py). */

/* ex_trigger: FPINST (and FPINST2) bounced earlier; the vmov is the
 * trigger, which runs again after the return, on the completed d4. */
    .global ex_trigger
    .type ex_trigger, %function
ex_trigger:
    push    {r4, lr}
    mark
    mov     r0, #0
    vmsr    fpexc, r0
    .global ex_trigger_here
ex_trigger_here:
    vmov.f64 d5, d4
    survived
    pop     {r4, pc}
    .size ex_trigger, . - ex_trigger

/* dex_trigger: the vmul bounces synchronously (FPEXC.DEX): completed by
 * the support code, and the program goes on after it. */
    .global dex_trigger
    .type dex_trigger, %function
dex_trigger:
    push    {r4, lr}
    mark
    mov     r0, #0
    vmsr    fpexc, r0
    .global dex_trigger_here
dex_trigger_here:
    vmul.f64 d6, d1, d2
    survived
    pop     {r4, pc}
    .size dex_trigger, . - dex_trigger
    .ltorg

/* One case: a function of the instruction(s) and bx lr, its address in the
 * table being built. */
    .macro one instruction:vararg
    .pushsection .text.vfp_cases, "ax", %progbits
0:  \instruction
    bx      lr
    .popsection
    .word   0b
    .endm
    .macro two first, second
    .pushsection .text.vfp_cases, "ax", %progbits
0:  \first
    \second
    bx      lr
    .popsection
    .word   0b
    .endm

    .section .rodata.vfp_cases, "a", %progbits
    .balign 4

/* d3 = d1 op d2, and what reads or writes them. */
    .global double_cases, double_cases_end
double_cases:
    one vadd.f64 d3, d1, d2
    one vsub.f64 d3, d1, d2
    one vmul.f64 d3, d1, d2
    one vnmul.f64 d3, d1, d2
    one vdiv.f64 d3, d1, d2
    one vmla.f64 d3, d1, d2
    one vmls.f64 d3, d1, d2
    one vnmla.f64 d3, d1, d2
    one vnmls.f64 d3, d1, d2
    one vsqrt.f64 d3, d2
    one vabs.f64 d3, d2
    one vneg.f64 d3, d2
    one vmov.f64 d3, d2
    one vcmp.f64 d1, d2
    one vcmpe.f64 d1, d2
    one vcmp.f64 d2, #0
    one vcmpe.f64 d2, #0
    one vcvt.f32.f64 s7, d2
    one vcvt.f64.f32 d3, s5
    one vcvt.f64.s32 d3, s5
    one vcvt.f64.u32 d3, s5
    one vcvt.s32.f64 s7, d2
    one vcvt.u32.f64 s7, d2
    one vcvtr.s32.f64 s7, d2
    one vcvtr.u32.f64 s7, d2
double_cases_end:

/* s7 = s9 op s2, and what reads or writes them. */
    .global single_cases, single_cases_end
single_cases:
    one vadd.f32 s7, s9, s2
    one vsub.f32 s7, s9, s2
    one vmul.f32 s7, s9, s2
    one vnmul.f32 s7, s9, s2
    one vdiv.f32 s7, s9, s2
    one vmla.f32 s7, s9, s2
    one vmls.f32 s7, s9, s2
    one vnmla.f32 s7, s9, s2
    one vnmls.f32 s7, s9, s2
    one vsqrt.f32 s7, s2
    one vabs.f32 s7, s2
    one vneg.f32 s7, s2
    one vmov.f32 s7, s2
    one vcmp.f32 s9, s2
    one vcmpe.f32 s9, s2
    one vcmp.f32 s2, #0
    one vcmpe.f32 s2, #0
    one vcvt.f32.s32 s7, s9
    one vcvt.f32.u32 s7, s9
    one vcvt.s32.f32 s7, s2
    one vcvt.u32.f32 s7, s2
    one vcvtr.s32.f32 s7, s2
    one vcvtr.u32.f32 s7, s2
single_cases_end:

/* Short vectors (FPSCR.LEN and STRIDE set by the caller), and pairs: the
 * second instruction is FPINST2. */
    .global vector_cases, vector_cases_end
vector_cases:
    one vadd.f64 d4, d8, d12
    one vmul.f64 d6, d10, d1
    one vmla.f64 d12, d4, d8
    one vdiv.f32 s8, s16, s24
    one vnmls.f32 s29, s19, s2
    one vsqrt.f64 d5, d1
    one vabs.f32 s10, s20
    two "vmul.f64 d4, d8, d12", "vadd.f64 d12, d4, d1"
    two "vsub.f32 s16, s24, s0", "vmul.f64 d3, d1, d2"
    two "vmul.f64 d3, d1, d2", "vdiv.f64 d8, d12, d3"
vector_cases_end:
