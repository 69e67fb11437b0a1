// The MMU and the data cache of firmware images: the flat map of
// startup/memory_map.h over the image's own layout.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Build the translation tables below the image (0x6800-0x7FFF, never mapped
// themselves) and switch on the MMU, the data cache, branch prediction and
// the instruction cache. Called once by lubench_firmware_init, last, with the caches
// still holding nothing of value. Does nothing in an image linked with
// __lubench_no_mmu defined (lubench_add_firmware's NO_MMU).
void lubench_start_mmu(void);

// Set the ARM1176 up for translation: invalidate both caches, the branch
// target cache and the TLB, set TTBCR, TTBR0 and DACR, then SCTLR.XP, M, C,
// Z and I (startup/mmu.S).
void lubench_mmu_enable(uint32_t ttbr0, uint32_t ttbcr, uint32_t dacr);

// The report's name of an abort (for example "null pointer write") when the
// MMU is on and the abort is one the flat map explains; otherwise null. The
// stack pointer it weighs is the one the last abort interrupted
// (lubench_fault_stack_pointer).
const char* lubench_memory_fault_name(uint32_t vector, uint32_t fault_address, uint32_t fault_status);

#ifdef __cplusplus
}

#include "startup/memory_map.h"

// What an abort means under the flat map (MemoryFault::Unclassified while
// the MMU is off, or for an abort the map does not explain).
MemoryFault lubench_memory_fault(uint32_t vector, uint32_t fault_address, uint32_t fault_status);
#endif
