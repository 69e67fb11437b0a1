// The flat (identity) map of a firmware image in the ARMv6 translation-table
// format (SCTLR.XP = 1), and the classification of the aborts it raises.
// Pure functions: no register, no coprocessor; the start-up (startup/mmu.h)
// applies them to the image's own layout, the host tests to any layout.
//
//   0x00000000 - 0x00007FFF   no access: null pointers (with offsets < 32 KiB)
//   0x00008000 - ro_end       code and constants: read-only, executable
//   ro_end     - heap_limit   data, bss, the IRQ and FIQ stacks, heap:
//                             read/write, never executed; but one page below
//                             each of the two stacks, their guards: no access
//   heap_limit - stack_limit  stack guard: no access
//   stack_limit - ram_end     stack, free RAM: read/write, never executed
//   ram_end    - peripherals  the VideoCore's memory: not cached, read/write,
//                             never executed, in a domain of its own that
//                             stays no access until a framebuffer opens it
//   peripherals               strongly ordered, read/write, never executed
//   above                     no access
//
// Nothing the map grants lies above 1 GiB, so TTBR0 translates only the
// lowest GiB (TTBCR.N = 2: a first-level table of 1024 entries, 4 KiB) and
// TTBCR.PD1 turns every access above into a translation fault without a
// table walk: a quarter of the table to write at start-up.
#pragma once

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/core.h"

namespace memory_map {

inline constexpr std::uint32_t PAGE = 0x1000;            // small page, 4 KiB
inline constexpr std::uint32_t SECTION = 0x10'0000;      // section, 1 MiB
inline constexpr std::uint32_t TTBCR_N = 2;              // TTBR0 below 2^(32 - N): 1 GiB
inline constexpr std::uint32_t TTBCR_PD1 = 1u << 5;      // no walk above: translation fault
inline constexpr std::uint32_t TTBCR = TTBCR_PD1 | TTBCR_N;
inline constexpr std::uint32_t SECTIONS = 4096 >> TTBCR_N;  // first-level entries
inline constexpr std::uint32_t PAGES_PER_SECTION = SECTION / PAGE;
inline constexpr std::uint32_t FIRST_LEVEL_ALIGN = (16 * 1024) >> TTBCR_N;
inline constexpr std::uint32_t COARSE_ALIGN = PAGES_PER_SECTION * 4;  // 1 KiB
// Sections split into pages: the first MiB (no-access low memory, then the
// image), the one where the read-only part ends, and the one holding the
// interrupt stacks' guards, if those are others.
inline constexpr std::uint32_t COARSE_TABLES = 3;

// How far below the stack pointer one instruction stores: a push of 16
// registers is 64 bytes, of the 16 VFP double registers 128.
inline constexpr std::uint32_t STACK_PUSH_REACH = 256;

inline constexpr std::uint32_t IMAGE_BASE = 0x8000;      // where the board's firmware loads the image
inline constexpr std::uint32_t NULL_LIMIT = IMAGE_BASE;  // below: never mapped

// The VideoCore's memory, where it puts the buffers it shares with the core
// (a framebuffer), is normal memory that no cache holds (TEX 001, C 0, B 0):
// stores reach it through the write buffer, in bursts, with no cache
// maintenance. Its sections are in a domain of their own, which the start-up's
// DACR makes no access, so that a stray pointer there still faults (a domain
// fault) until a driver that shares a buffer (drivers/framebuffer.h) makes
// the domain a client (drivers/core.h).
inline constexpr std::uint32_t KERNEL_DOMAIN = core::KERNEL_DOMAIN;
inline constexpr std::uint32_t VIDEOCORE_DOMAIN = core::VIDEOCORE_DOMAIN;
inline constexpr std::uint32_t DACR_START = core::dacr_client(KERNEL_DOMAIN);
inline constexpr std::uint32_t DACR_VIDEOCORE = core::dacr_client(VIDEOCORE_DOMAIN);

static_assert(SECTIONS * SECTION == 0x4000'0000 && PAGES_PER_SECTION == 256);
static_assert(IMAGE_BASE % PAGE == 0 && IMAGE_BASE < SECTION);
static_assert(bcm2835::memory::PERIPHERAL_BASE % SECTION == 0 &&
              bcm2835::memory::PERIPHERAL_END % SECTION == 0 &&
              bcm2835::memory::PERIPHERAL_END <= SECTIONS * SECTION);

}  // namespace memory_map

// Addresses the map depends on, from the image's linker script.
struct MemoryLayout {
    std::uint32_t ro_end;       // end of code and constants: 4 KiB aligned, above 0x8000
    std::uint32_t heap_limit;   // start of the stack guard: 1 MiB aligned
    std::uint32_t stack_limit;  // end of the guard, lowest stack address: 1 MiB aligned
    std::uint32_t stack_top;    // 1 MiB aligned, at most ram_end
    std::uint32_t ram_end;      // end of the ARM's RAM: 1 MiB aligned, at most the peripherals
    // The guard pages below the IRQ and the FIQ stack: page aligned, from
    // ro_end up to heap_limit, the FIQ's above the IRQ stack, both in one MiB.
    std::uint32_t irq_guard;
    std::uint32_t fiq_guard;
};

// What an abort under the flat map means for the program.
enum class MemoryFault : std::uint32_t {
    Unclassified,     // not one of the below: reported as the bare abort
    NullRead,         // data abort, read below 0x8000
    NullWrite,        // data abort, write below 0x8000
    NullCall,         // prefetch abort below 0x8000: a call or jump through a null pointer
    StackOverflow,    // data abort in a stack's guard, by the stack (see lubench_mmu_classify_fault)
    ReadOnlyWrite,    // data abort, write to code or constants
    NeverExecuted,    // prefetch abort on data, stack or a peripheral
};

extern "C" {

// Fill first_level (SECTIONS words, the MMU's first-level table for TTBR0
// under TTBCR) and up to
// COARSE_TABLES coarse tables of 256 words at coarse, which the MMU reaches at
// coarse_address (1 KiB aligned), with the flat map of layout. Returns false,
// writing nothing, if a pointer is null or layout or coarse_address is not
// what the linker script can give.
bool lubench_mmu_build_tables(const MemoryLayout* layout, std::uint32_t* first_level, std::uint32_t* coarse,
                              std::uint32_t coarse_address);

// The meaning of an abort taken under the flat map of layout, from its vector
// (VECTOR_PREFETCH_ABORT or VECTOR_DATA_ABORT), its fault address
// (DFAR/IFAR) and status (DFSR/IFSR), and the stack pointer of the mode it
// interrupted: an access to the stack guard is a stack overflow only at or
// just below that stack pointer (STACK_PUSH_REACH), where the stack itself
// stores; the same in the IRQ and FIQ stacks' guard pages. Unclassified for
// any other vector.
MemoryFault lubench_mmu_classify_fault(std::uint32_t vector, std::uint32_t fault_address,
                                       std::uint32_t fault_status, std::uint32_t stack_pointer,
                               const MemoryLayout* layout);

// The end of the ARM's RAM for the map: base + size as the VideoCore
// reports them, down to a whole MiB and at most the peripherals' base. 0
// when that lies below stack_top: the image's stack would then be the
// VideoCore's memory, which no map may give the core as cached RAM.
std::uint32_t lubench_mmu_ram_end(std::uint32_t base, std::uint32_t size, std::uint32_t stack_top);

// The report's name of a fault ("null pointer read", "stack overflow", ...);
// null for Unclassified or a value out of range.
const char* lubench_mmu_fault_name(MemoryFault fault);

}
