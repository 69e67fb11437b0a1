#include "startup/mmu.h"

#include "drivers/board.h"
#include "drivers/serial.h"
#include "startup/firmware.h"
#include "startup/memory_map.h"

// Linker-defined (startup/firmware.ld): only their addresses mean anything.
extern "C" char __ro_end[], __heap_limit[], __stack_limit[], __stack_top[], __irq_stack_guard[], __fiq_stack_guard[];
// Defined (to 1) only in images that keep the MMU off: weak, so its address
// is null everywhere else.
extern "C" char __lubench_no_mmu[] __attribute__((weak));

namespace {

using namespace memory_map;

// The tables sit below the image in memory the map leaves unmapped, so no
// stray store can reach them: the first-level table in 0x7000-0x7FFF (it
// must be 4 KiB aligned), the coarse tables just below it.
constexpr std::uint32_t FIRST_LEVEL_TABLE = 0x7000;
constexpr std::uint32_t COARSE_TABLE_AREA = FIRST_LEVEL_TABLE - COARSE_TABLES * COARSE_ALIGN;
static_assert(FIRST_LEVEL_TABLE % FIRST_LEVEL_ALIGN == 0 && FIRST_LEVEL_TABLE + SECTIONS * 4 <= NULL_LIMIT);
static_assert(COARSE_TABLE_AREA % COARSE_ALIGN == 0 && COARSE_TABLE_AREA >= PAGE);  // page 0 stays untouched

// TTBR0: the table's address; walks through the data cache (inner
// cacheable, C bit 0) and outer write-back, no write-allocate (RGN bits 4-3).
constexpr std::uint32_t TTBR_INNER_CACHEABLE = 1u << 0;
constexpr std::uint32_t TTBR_OUTER_WRITE_BACK = 0b11u << 3;
// DACR at start-up (DACR_START): KERNEL_DOMAIN is a client, checked against
// AP; the other 15, VIDEOCORE_DOMAIN among them, are no access.

// The image's layout once the MMU is on; null while it is off.
const MemoryLayout* active_layout;
MemoryLayout layout;

constexpr char RAM_BELOW_STACK_WARNING[] =
    "warning: the VideoCore gives the ARM less memory than the stack's top; the MMU and the data cache stay off\n";

std::uint32_t address_of(const char* symbol) { return reinterpret_cast<std::uintptr_t>(symbol); }

}  // namespace

void lubench_start_mmu(void)
{
    if (__lubench_no_mmu) return;
    // The ARM's RAM as the VideoCore reported it (board_init has run; its
    // default, when the mailbox did not answer, ends at the stack's top).
    const std::uint32_t ram_end =
        lubench_mmu_ram_end(board_memory_base(), board_memory_size(), address_of(__stack_top));
    if (ram_end == 0) {
        uart0_puts(RAM_BELOW_STACK_WARNING);
        return;
    }
    layout = {address_of(__ro_end),   address_of(__heap_limit),      address_of(__stack_limit),
              address_of(__stack_top), ram_end, address_of(__irq_stack_guard), address_of(__fiq_stack_guard)};
    // With the MMU off, data accesses bypass the cache: the tables go straight to memory.
    if (!lubench_mmu_build_tables(&layout, reinterpret_cast<std::uint32_t*>(FIRST_LEVEL_TABLE),
                                  reinterpret_cast<std::uint32_t*>(COARSE_TABLE_AREA), COARSE_TABLE_AREA))
        return;  // the linker script's assertions make this unreachable
    lubench_mmu_enable(FIRST_LEVEL_TABLE | TTBR_INNER_CACHEABLE | TTBR_OUTER_WRITE_BACK, TTBCR, DACR_START);
    active_layout = &layout;
}

MemoryFault lubench_memory_fault(uint32_t vector, uint32_t fault_address, uint32_t fault_status)
{
    return lubench_mmu_classify_fault(vector, fault_address, fault_status, lubench_fault_stack_pointer, active_layout);
}

const char* lubench_memory_fault_name(uint32_t vector, uint32_t fault_address, uint32_t fault_status)
{
    return lubench_mmu_fault_name(lubench_memory_fault(vector, fault_address, fault_status));
}
