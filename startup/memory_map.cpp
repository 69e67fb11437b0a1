#include "startup/memory_map.h"

#include <cstddef>
#include <cstring>

#include "startup/firmware.h"

namespace {

using namespace memory_map;
namespace board = bcm2835::memory;

// What a region of the address space is for.
enum class Access : std::uint8_t { None, Code, Data, Device, Shared };

// Field values of an ARMv6 descriptor (TEX remap off): memory type
// TEX:C:B, access permissions APX:AP, execute never, domain. Every region
// but the VideoCore's memory is in KERNEL_DOMAIN, the one the start-up makes
// a client domain.
struct Attributes {
    std::uint32_t tex, c, b, apx, ap, xn, domain;
};

// Indexed by Access. Normal memory is outer and inner write-back, no
// write-allocate (TEX 000, C 1, B 1). The peripherals are strongly ordered
// (TEX 000, C 0, B 0), as every access is with the MMU off: each access
// completes before the next, so a read from one peripheral block cannot
// return ahead of an earlier access to another, which the BCM2835 asks for
// without a barrier at each change of block. Shared device memory (B 1)
// would let writes wait in the write buffer and need those barriers. APX 1, AP 01: privileged read-only; APX 0,
// AP 01: privileged read/write. User mode, which the firmware never enters,
// gets no access. The VideoCore's memory is normal and not cached (TEX 001,
// C 0, B 0), in VIDEOCORE_DOMAIN.
constexpr Attributes ATTRIBUTES[] = {
    {0, 0, 0, 0, 0, 0, 0},  // None: never used, the descriptor is a fault entry
    {0b000, 1, 1, 1, 0b01, 0, KERNEL_DOMAIN},
    {0b000, 1, 1, 0, 0b01, 1, KERNEL_DOMAIN},
    {0b000, 0, 0, 0, 0b01, 1, KERNEL_DOMAIN},
    {0b001, 0, 0, 0, 0b01, 1, VIDEOCORE_DOMAIN},
};
static_assert(sizeof ATTRIBUTES / sizeof ATTRIBUTES[0] == static_cast<std::size_t>(Access::Shared) + 1);

// First-level descriptors.
constexpr std::uint32_t SECTION_TYPE = 0b10;  // bits 1-0
constexpr std::uint32_t COARSE_TYPE = 0b01;
constexpr int SECTION_B = 2, SECTION_C = 3, SECTION_XN = 4, SECTION_DOMAIN = 5, SECTION_AP = 10,
              SECTION_TEX = 12, SECTION_APX = 15;
// Second-level descriptors: extended small page (XP = 1), bit 1 set.
constexpr std::uint32_t SMALL_PAGE_TYPE = 0b10;
constexpr int PAGE_XN = 0, PAGE_B = 2, PAGE_C = 3, PAGE_AP = 4, PAGE_TEX = 6, PAGE_APX = 9;
constexpr std::uint32_t FAULT = 0;  // bits 1-0 zero: no access, whatever else

constexpr std::uint32_t section_bits(Access access)
{
    if (access == Access::None) return FAULT;
    const Attributes& a = ATTRIBUTES[static_cast<std::size_t>(access)];
    return SECTION_TYPE | a.b << SECTION_B | a.c << SECTION_C | a.xn << SECTION_XN |
           a.domain << SECTION_DOMAIN | a.ap << SECTION_AP | a.tex << SECTION_TEX | a.apx << SECTION_APX;
}

// Only regions in KERNEL_DOMAIN share a section with another, so that a
// coarse table's one domain (KERNEL_DOMAIN, 0) is theirs: the VideoCore's
// memory starts and ends on sections.
constexpr std::uint32_t page_bits(Access access)
{
    if (access == Access::None || access == Access::Shared) return FAULT;
    const Attributes& a = ATTRIBUTES[static_cast<std::size_t>(access)];
    return SMALL_PAGE_TYPE | a.xn << PAGE_XN | a.b << PAGE_B | a.c << PAGE_C | a.ap << PAGE_AP |
           a.tex << PAGE_TEX | a.apx << PAGE_APX;
}

constexpr std::uint32_t SECTION_BITS[] = {
    section_bits(Access::None), section_bits(Access::Code), section_bits(Access::Data),
    section_bits(Access::Device), section_bits(Access::Shared)};
constexpr std::uint32_t PAGE_BITS[] = {
    page_bits(Access::None), page_bits(Access::Code), page_bits(Access::Data), page_bits(Access::Device),
    page_bits(Access::Shared)};
static_assert(SECTION_BITS[static_cast<std::size_t>(Access::Shared)] == 0x1432);
static_assert(SECTION_BITS[static_cast<std::size_t>(Access::Code)] == 0x840E);
static_assert(PAGE_BITS[static_cast<std::size_t>(Access::Data)] == 0x01F);

// Up to end (exclusive, a page number), the address space is for access.
struct Region {
    std::uint32_t end_page;
    Access access;
};

constexpr std::uint32_t page_number(std::uint32_t address) { return address / PAGE; }
constexpr std::uint32_t ADDRESS_SPACE_PAGES = SECTIONS * PAGES_PER_SECTION;

bool valid(const MemoryLayout& m)
{
    const bool guards = m.irq_guard % PAGE == 0 && m.fiq_guard % PAGE == 0 && m.irq_guard >= m.ro_end &&
                        m.fiq_guard > m.irq_guard + PAGE && m.fiq_guard < m.heap_limit - PAGE &&
                        m.irq_guard / SECTION == m.fiq_guard / SECTION;
    return guards && m.ro_end % PAGE == 0 && m.ro_end > IMAGE_BASE &&
           m.heap_limit % SECTION == 0 && m.heap_limit >= m.ro_end &&
           m.stack_limit % SECTION == 0 && m.stack_limit > m.heap_limit &&
           m.stack_top % SECTION == 0 && m.stack_top > m.stack_limit && m.stack_top <= m.ram_end &&
           m.ram_end % SECTION == 0 && m.ram_end <= board::PERIPHERAL_BASE;
}

// count entries from table on: fault entries, or entries mapping address
// onwards to itself, size bytes each.
void fill(std::uint32_t* table, std::uint32_t count, std::uint32_t address, std::uint32_t size,
          std::uint32_t bits)
{
    static_assert(FAULT == 0);
    if (bits == FAULT) {  // most of the table: the library's block fill
        std::memset(table, 0, count * sizeof *table);
        return;
    }
    std::uint32_t descriptor = address | bits;
    for (std::uint32_t i = 0; i < count; ++i, descriptor += size) table[i] = descriptor;
}

// Fault status (DFSR, IFSR): FS bits 3-0 with bit 10 as FS[4]; bit 11 set
// for a write.
constexpr std::uint32_t FSR_FS_LOW = 0xF;
constexpr std::uint32_t FSR_FS_HIGH = 1u << 10;
constexpr int FSR_FS_HIGH_SHIFT = 10 - 4;
constexpr std::uint32_t FSR_WRITE = 1u << 11;
constexpr std::uint32_t FS_TRANSLATION_SECTION = 0b00101;
constexpr std::uint32_t FS_TRANSLATION_PAGE = 0b00111;
constexpr std::uint32_t FS_PERMISSION_SECTION = 0b01101;
constexpr std::uint32_t FS_PERMISSION_PAGE = 0b01111;

// Indexed by MemoryFault.
constexpr const char* FAULT_NAMES[] = {
    nullptr,
    "null pointer read",
    "null pointer write",
    "null pointer call",
    "stack overflow",
    "write to code or read-only data",
    "jump to memory never executed",
};
static_assert(sizeof FAULT_NAMES / sizeof FAULT_NAMES[0] ==
              static_cast<std::size_t>(MemoryFault::NeverExecuted) + 1);

}  // namespace

bool lubench_mmu_build_tables(const MemoryLayout* layout, std::uint32_t* first_level, std::uint32_t* coarse,
                              std::uint32_t coarse_address)
{
    if (!layout || !first_level || !coarse || !valid(*layout)) return false;
    if (coarse_address % COARSE_ALIGN || coarse_address > UINT32_MAX - COARSE_TABLES * COARSE_ALIGN + 1)
        return false;

    // In address order. Every end but IMAGE_BASE, ro_end and the guards'
    // is 1 MiB aligned, and the two guards share a section, so at most three
    // sections are split into pages: COARSE_TABLES tables suffice.
    const Region regions[] = {
        {page_number(NULL_LIMIT), Access::None},
        {page_number(layout->ro_end), Access::Code},
        {page_number(layout->irq_guard), Access::Data},
        {page_number(layout->irq_guard) + 1, Access::None},
        {page_number(layout->fiq_guard), Access::Data},
        {page_number(layout->fiq_guard) + 1, Access::None},
        {page_number(layout->heap_limit), Access::Data},
        {page_number(layout->stack_limit), Access::None},
        {page_number(layout->ram_end), Access::Data},
        {page_number(board::PERIPHERAL_BASE), Access::Shared},
        {page_number(board::PERIPHERAL_END), Access::Device},
        {ADDRESS_SPACE_PAGES, Access::None},  // the rest of TTBR0's GiB
    };

    std::uint32_t r = 0;
    std::uint32_t coarse_used = 0;
    for (std::uint32_t section = 0; section < SECTIONS;) {
        const std::uint32_t first_page = section * PAGES_PER_SECTION;
        while (regions[r].end_page <= first_page) ++r;
        const std::uint32_t whole_end = regions[r].end_page / PAGES_PER_SECTION;
        if (whole_end > section) {  // sections wholly inside region r
            const auto access = static_cast<std::size_t>(regions[r].access);
            fill(first_level + section, whole_end - section, section * SECTION, SECTION, SECTION_BITS[access]);
            section = whole_end;
            continue;
        }
        // A section that regions share: 256 small pages, a run per region.
        std::uint32_t* table = coarse + coarse_used * PAGES_PER_SECTION;
        first_level[section] = (coarse_address + coarse_used * COARSE_ALIGN) | COARSE_TYPE;
        ++coarse_used;
        const std::uint32_t end_page = first_page + PAGES_PER_SECTION;
        for (std::uint32_t page = first_page, p = r; page < end_page; ++p) {
            const std::uint32_t run_end = regions[p].end_page < end_page ? regions[p].end_page : end_page;
            const auto access = static_cast<std::size_t>(regions[p].access);
            fill(table + (page - first_page), run_end - page, page * PAGE, PAGE, PAGE_BITS[access]);
            page = run_end;
        }
        ++section;
    }
    return true;
}

std::uint32_t lubench_mmu_ram_end(std::uint32_t base, std::uint32_t size, std::uint32_t stack_top)
{
    const std::uint64_t end = (std::uint64_t{base} + size) / SECTION * SECTION;
    if (end < stack_top) return 0;
    if (end > board::PERIPHERAL_BASE) return board::PERIPHERAL_BASE;
    return static_cast<std::uint32_t>(end);
}

MemoryFault lubench_mmu_classify_fault(std::uint32_t vector, std::uint32_t fault_address, std::uint32_t fault_status,
                                       std::uint32_t stack_pointer, const MemoryLayout* layout)
{
    if (!layout) return MemoryFault::Unclassified;
    const std::uint32_t fs = (fault_status & FSR_FS_LOW) | (fault_status & FSR_FS_HIGH) >> FSR_FS_HIGH_SHIFT;
    const bool translation = fs == FS_TRANSLATION_SECTION || fs == FS_TRANSLATION_PAGE;
    const bool permission = fs == FS_PERMISSION_SECTION || fs == FS_PERMISSION_PAGE;
    const bool low = fault_address < NULL_LIMIT;

    if (vector == VECTOR_DATA_ABORT) {
        const bool write = fault_status & FSR_WRITE;
        if (translation && low) return write ? MemoryFault::NullWrite : MemoryFault::NullRead;
        // A push stores just below the stack pointer, a frame's locals above
        // it (once sp has stepped into the guard); a stray pointer into the
        // guard lies further below.
        const bool by_the_stack = fault_address + STACK_PUSH_REACH >= stack_pointer;
        const bool in_a_guard = (fault_address >= layout->heap_limit && fault_address < layout->stack_limit) ||
                                fault_address / PAGE == layout->irq_guard / PAGE ||
                                fault_address / PAGE == layout->fiq_guard / PAGE;
        if (translation && in_a_guard && by_the_stack) return MemoryFault::StackOverflow;
        if (permission && write && fault_address >= IMAGE_BASE && fault_address < layout->ro_end)
            return MemoryFault::ReadOnlyWrite;
    } else if (vector == VECTOR_PREFETCH_ABORT) {
        if (translation && low) return MemoryFault::NullCall;
        if (permission) return MemoryFault::NeverExecuted;
    }
    return MemoryFault::Unclassified;
}

const char* lubench_mmu_fault_name(MemoryFault fault)
{
    const auto i = static_cast<std::size_t>(fault);
    return i < sizeof FAULT_NAMES / sizeof FAULT_NAMES[0] ? FAULT_NAMES[i] : nullptr;
}
