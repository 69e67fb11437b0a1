// The memory profiler's test image: probe_accesses makes data accesses
// known exactly, by count, size, kind and line, for tools/qemu.py profile.
// Built twice: with the MMU and the data cache on, and without.
#include <stdint.h>

asm(R"(
    .text
    .global probe_accesses
    .type probe_accesses, %function
probe_accesses:
    push    {r4, lr}                @ 2 word stores, 1 request
    ldr     r0, =probe_area         @ literal: 1 word load
    mov     r1, #1000
1:  vldm    r0, {d0-d3}             @ 1,000 requests of 4 doubles, all in one line
    subs    r1, r1, #1
    bne     1b
    vstm    r0, {d0-d3}             @ 4 doubles stored: hits, the line dirty
    .rept 4                         @ 4 more lines of the same set: the fourth evicts
    add     r0, r0, #4096           @ the first (round-robin), which is written back
    ldr     r2, [r0]
    .endr
    bl      probe_callee            @ inside the call: counted
    ldr     r0, =probe_bytes        @ literal: 1 word load
    mov     r1, #0
    .rept 10
    strb    r1, [r0], #1            @ 10 byte stores, never cached
    .endr
    pop     {r4, pc}                @ 2 word loads, 1 request: both hit
    .balign 32
    .ltorg                          @ both literals in one line
    .size probe_accesses, . - probe_accesses

    .type probe_callee, %function
probe_callee:
    ldr     r3, [sp]                @ the pushed r4: 1 word load, fills the stack's line
    bx      lr
    .size probe_callee, . - probe_callee

    .bss
    .balign 4096
    .global probe_area
probe_area:
    .space  5 * 4096
probe_bytes:
    .space  16
)");

extern "C" void probe_accesses(void);

int main()
{
    probe_accesses();
    return 0;
}
