// The VFP unit in firmware images built with lubench_add_firmware: RunFast
// mode, and the state of a bounced VFP instruction for the fault report.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// FPEXC bits of the VFP11 (ARM1176).
enum {
    FPEXC_EX = 1u << 31,   // exceptional state: FPINST holds the bounced instruction
    FPEXC_EN = 1u << 30,   // the unit is on
    FPEXC_DEX = 1u << 29,  // defined synchronous exception (unsupported operation)
    FPEXC_FP2V = 1u << 28, // FPINST2 holds a second bounced instruction
    FPEXC_VECITR_SHIFT = 8, // bits 10-8: short-vector iterations left after FPINST's, less one (7: none)
    FPEXC_VECITR_MASK = 7,
};

// FPSCR of RunFast mode: FZ (bit 24, flush subnormals to zero) and DN
// (bit 25, default NaN); round to nearest, no exception trap enabled.
enum {
    FPSCR_FZ = 1u << 24,
    FPSCR_DN = 1u << 25,
    FPSCR_RUNFAST = FPSCR_FZ | FPSCR_DN,
    FPSCR_IOC = 1u << 0,  // cumulative flags: invalid operation,
    FPSCR_DZC = 1u << 1,  // division by zero,
    FPSCR_OFC = 1u << 2,  // overflow,
    FPSCR_UFC = 1u << 3,  // underflow (tiny before rounding, and inexact),
    FPSCR_IXC = 1u << 4,  // inexact
    FPSCR_TRAP_ENABLES = 0x9F00u,  // IOE DZE OFE UFE IXE (bits 8-12), IDE (bit 15)
    FPSCR_LEN_SHIFT = 16,          // bits 18-16: short-vector length less one
    FPSCR_STRIDE_SHIFT = 20,       // bits 21-20: 0 stride 1, 3 stride 2
    FPSCR_RMODE = 3u << 22,        // 0: round to nearest
    FPSCR_NZCV_SHIFT = 28,
};

// The VFP11's exception registers as the undefined-instruction vector finds them.
struct VfpExceptionState {
    uint32_t fpexc;
    uint32_t fpinst;
    uint32_t fpinst2;
};

// FPSCR = FPSCR_RUNFAST: the VFP11 then handles every operand in hardware
// and never bounces to support code. Needs enable_fpu first.
void enable_runfast(void);

// Read FPEXC, FPINST and FPINST2 into *state and return 1, if CPACR grants
// access to the VFP unit and FPEXC.EN is set; otherwise (reading them would
// trap) leave *state alone and return 0. Integer and VFP system-register
// moves only.
int lubench_read_vfp_exception_state(struct VfpExceptionState* state);

// The fault report's words for a VFP bounce, if state shows one (FPEXC.EX
// or FPEXC.DEX set): ", VFP bounce (EX): FPEXC 0x..., FPINST 0x...,
// FPINST2 0x..." (the cause EX, DEX or EX+DEX), NUL-terminated in out.
// Returns its length; 0, with out untouched, if there is no bounce or the
// text and its NUL do not fit in capacity bytes.
size_t lubench_describe_vfp_bounce(const struct VfpExceptionState* state, char* out, size_t capacity);

// The VFP registers as the bounce support code sees them: s0-s31, where
// d<k> is s<2k> (low word) and s<2k+1> (high word), as vstmia d0-d15 stores
// them, then FPSCR.
struct VfpRegisterFile {
    uint32_t s[32];
    uint32_t fpscr;
};

// Completes the instruction(s) a VFP11 bounce left undone, on regs, with
// integer instructions only (the compiler's soft-float routines for
// products, quotients and conversions), rounding to nearest: for FPEXC.EX,
// FPINST for the iterations FPEXC.VECITR says remain, then FPINST2 in full
// if FPEXC.FP2V; for FPEXC.DEX, trigger (the instruction that took the
// exception) in full. Writes the results and the cumulative flags IOC, DZC,
// OFC, UFC, IXC (NZCV for a compare) into regs and returns 1. Returns 0,
// regs untouched, for what it does not complete: an encoding that is not a
// VFPv2 data-processing instruction, a trap enabled in FPSCR, FZ set, a
// rounding mode other than round to nearest, neither or both of EX and DEX.
int lubench_complete_vfp_bounce(struct VfpRegisterFile* regs, const struct VfpExceptionState* state,
                                uint32_t trigger);

#ifdef __cplusplus
}
#endif
