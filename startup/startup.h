// Processor control and the memory map of the image.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Switch the VFP unit on: CPACR bits 20-23 set (others kept), FPEXC = EN.
// Nothing may execute a VFP instruction before this.
void enable_fpu(void);

// Invalidate the level-1 caches and the TLB, then set SCTLR.I and SCTLR.C.
void start_l1cache(void);

// Clean the data cache to memory, then clear SCTLR.I and SCTLR.C.
void stop_l1cache(void);

// Zero every word from __bss_start up to __bss_end.
void clearBss(void);

// The stack pointer of the caller, as the heap's upper limit.
uintptr_t lubench_stack_pointer(void);

// Linker-defined addresses (no storage): see startup/lubench.ld.
extern char __rodata_start[];  // constants and initialised variables
extern char __rodata_end[];
extern char __data_start[];    // an empty region at __rodata_end
extern char __data_end[];
extern char __bss_start[];     // zero-initialised data, 8-byte aligned
extern char __bss_end[];       // first byte of the heap
extern char __free_start[];    // next 4 KiB boundary after __bss_end

#ifdef __cplusplus
}
#endif
