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
};

// FPSCR of RunFast mode: FZ (bit 24, flush subnormals to zero) and DN
// (bit 25, default NaN); round to nearest, no exception trap enabled.
enum {
    FPSCR_FZ = 1u << 24,
    FPSCR_DN = 1u << 25,
    FPSCR_RUNFAST = FPSCR_FZ | FPSCR_DN,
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
int read_vfp_exception_state(struct VfpExceptionState* state);

// The fault report's words for a VFP bounce, if state shows one (FPEXC.EX
// or FPEXC.DEX set): ", VFP bounce (EX): FPEXC 0x..., FPINST 0x...,
// FPINST2 0x..." (the cause EX, DEX or EX+DEX), NUL-terminated in out.
// Returns its length; 0, with out untouched, if there is no bounce or the
// text and its NUL do not fit in capacity bytes.
size_t describe_vfp_bounce(const struct VfpExceptionState* state, char* out, size_t capacity);

#ifdef __cplusplus
}
#endif
