// The flat map's translation tables, decoded with the ARMv6 descriptor
// formats (SCTLR.XP = 1, TEX remap off) and TTBCR as the architecture
// defines them, page by page over all of 4 GiB, against the map's intent written out here
// in the architecture's terms; and the meaning of the aborts it raises.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "startup/firmware.h"
#include "startup/memory_map.h"

namespace {

constexpr std::uint32_t SENTINEL = 0xDEADBEEF;
constexpr std::uint32_t COARSE_ADDRESS = 0x3800;  // where the MMU would find the coarse tables
constexpr std::uint32_t WORDS_PER_COARSE = 256;
constexpr int COARSE_COUNT = 3;

// What one page must be, in the descriptor's own fields.
struct Page {
    bool mapped;
    std::uint32_t tex, c, b;  // memory type
    std::uint32_t apx, ap;    // access permissions
    std::uint32_t xn;         // execute never
    std::uint32_t domain = 0;
};

// ARMv6 memory types (TEX:C:B) and permissions (APX:AP).
constexpr Page NO_ACCESS = {false, 0, 0, 0, 0, 0, 0};
// Normal, outer and inner write-back, no write-allocate: TEX 000, C 1, B 1.
// Privileged read-only: APX 1, AP 01.
constexpr Page CODE = {true, 0b000, 1, 1, 1, 0b01, 0};
// Privileged read/write: APX 0, AP 01; execute never.
constexpr Page DATA = {true, 0b000, 1, 1, 0, 0b01, 1};
// Strongly ordered: TEX 000, C 0, B 0 (each access completes before the
// next, across peripheral blocks too).
constexpr Page DEVICE = {true, 0b000, 0, 0, 0, 0b01, 1};
// The VideoCore's memory: normal, not cached (TEX 001, C 0, B 0),
// read/write, execute never, in domain 1, which the start-up's DACR leaves
// no access until a framebuffer opens it.
constexpr Page VIDEOCORE = {true, 0b001, 0, 0, 0, 0b01, 1, 1};

struct Range {
    std::uint64_t start, end;  // bytes, end exclusive
    Page page;
};

constexpr std::uint32_t bits(std::uint32_t word, int high, int low)
{
    return (word >> low) & ((1u << (high - low + 1)) - 1);
}

// TTBCR as the start-up sets it: N in bits 2-0, PD1 bit 5. TTBR0 translates
// the addresses below 2^(32 - N), with a table of 4096 >> N entries; above,
// TTBR1 would, unless PD1 makes a TLB miss there a translation fault.
constexpr std::uint32_t TTBCR_N = bits(memory_map::TTBCR, 2, 0);
constexpr bool TTBCR_PD1 = bits(memory_map::TTBCR, 5, 5);
constexpr std::uint32_t TTBR0_ENTRIES = 4096 >> TTBCR_N;
constexpr std::uint64_t TTBR0_LIMIT = std::uint64_t{1} << (32 - TTBCR_N);

struct Tables {
    std::vector<std::uint32_t> first_level = std::vector<std::uint32_t>(TTBR0_ENTRIES, SENTINEL);
    std::vector<std::uint32_t> coarse = std::vector<std::uint32_t>(COARSE_COUNT * WORDS_PER_COARSE, SENTINEL);

    bool build(const MemoryLayout& layout)
    {
        return lubench_mmu_build_tables(&layout, first_level.data(), coarse.data(), COARSE_ADDRESS);
    }

    // The walk of the MMU for the page at address, and the checks every
    // valid descriptor must pass (identity, domain 0, secure, global, not
    // shared); the page's fields, or a message.
    Page walk(std::uint32_t address, std::string& problem) const
    {
        if (address >= TTBR0_LIMIT) {
            if (!TTBCR_PD1) problem = "TTBR1 walked";
            return NO_ACCESS;
        }
        const std::uint32_t d = first_level[address >> 20];
        switch (bits(d, 1, 0)) {
        case 0b00:
            return NO_ACCESS;
        case 0b10: {  // section
            if (bits(d, 18, 18)) problem = "a supersection";
            if (bits(d, 31, 20) != address >> 20) problem = "section base not the address";
            if (bits(d, 9, 9) || bits(d, 16, 16) || bits(d, 17, 17) || bits(d, 19, 19))
                problem = "section P, S, nG or NS set";
            return {true, bits(d, 14, 12), bits(d, 3, 3), bits(d, 2, 2), bits(d, 15, 15), bits(d, 11, 10),
                    bits(d, 4, 4), bits(d, 8, 5)};
        }
        case 0b01: {  // coarse table
            if (bits(d, 8, 5) != 0) problem = "coarse table not in domain 0";
            if (bits(d, 9, 2) != 0) problem = "coarse descriptor bits 9-2 not zero";
            const std::uint32_t base = d & ~0x3FFu;
            if (base < COARSE_ADDRESS || base >= COARSE_ADDRESS + COARSE_COUNT * WORDS_PER_COARSE * 4) {
                problem = "coarse table outside the area";
                return NO_ACCESS;
            }
            const std::uint32_t p = coarse[(base - COARSE_ADDRESS) / 4 + bits(address, 19, 12)];
            if (bits(p, 1, 0) == 0b00) return NO_ACCESS;
            if (bits(p, 1, 1) != 1) {
                problem = "a large page";
                return NO_ACCESS;
            }
            if (bits(p, 31, 12) != address >> 12) problem = "page base not the address";
            if (bits(p, 10, 10) || bits(p, 11, 11)) problem = "page S or nG set";
            return {true, bits(p, 8, 6), bits(p, 3, 3), bits(p, 2, 2), bits(p, 9, 9), bits(p, 5, 4), bits(p, 0, 0)};
        }
        default:
            problem = "reserved first-level descriptor";
            return NO_ACCESS;
        }
    }
};

bool same(const Page& a, const Page& b)
{
    if (!a.mapped || !b.mapped) return a.mapped == b.mapped;
    return a.tex == b.tex && a.c == b.c && a.b == b.b && a.apx == b.apx && a.ap == b.ap && a.xn == b.xn &&
           a.domain == b.domain;
}

std::string describe(const Page& p)
{
    if (!p.mapped) return "fault";
    char text[96];
    std::snprintf(text, sizeof text, "TEX %u C %u B %u APX %u AP %u XN %u domain %u", p.tex, p.c, p.b, p.apx, p.ap,
                  p.xn, p.domain);
    return text;
}

struct LayoutCase {
    const char* name;
    MemoryLayout layout;
    int coarse_tables;  // how many the layout needs
};

constexpr std::uint64_t GIB4 = std::uint64_t{1} << 32;

// The intent for a layout: low memory and the guards no access, the image's
// read-only part executable, RAM read/write, the peripherals device memory.
std::vector<Range> intent(const MemoryLayout& m)
{
    return {
        {0x0, 0x8000, NO_ACCESS},
        {0x8000, m.ro_end, CODE},
        {m.ro_end, m.irq_guard, DATA},
        {m.irq_guard, m.irq_guard + 0x1000, NO_ACCESS},
        {m.irq_guard + 0x1000, m.fiq_guard, DATA},
        {m.fiq_guard, m.fiq_guard + 0x1000, NO_ACCESS},
        {m.fiq_guard + 0x1000, m.heap_limit, DATA},
        {m.heap_limit, m.stack_limit, NO_ACCESS},
        {m.stack_limit, m.stack_top, DATA},
        {m.stack_top, m.ram_end, DATA},
        {m.ram_end, 0x2000'0000, VIDEOCORE},
        {0x2000'0000, 0x2100'0000, DEVICE},
        {0x2100'0000, GIB4, NO_ACCESS},
    };
}

// The interrupt stacks' guards as firmware.ld places them after a .bss ending
// at bss_end: 32 KiB aligned, the FIQ's 12 KiB above the IRQ's.
constexpr MemoryLayout with_guards(MemoryLayout m, std::uint32_t bss_end)
{
    m.irq_guard = (bss_end + 0x7FFF) & ~0x7FFFu;
    m.fiq_guard = m.irq_guard + 0x3000;
    return m;
}

const LayoutCase LAYOUTS[] = {
    {"small image, default stack",
     with_guards({0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0, 0}, 0x1A000), 1},
    {"read-only part past 1 MiB, 60 MiB stack",
     with_guards({0x123000, 0x200000, 0x300000, 0x640'0000, 0x1C00'0000, 0, 0}, 0x124000), 2},
    {"read-only part ending on 2 MiB, stack up to the end of RAM",
     with_guards({0x200000, 0x300000, 0x1B00'0000, 0x1C00'0000, 0x1C00'0000, 0, 0}, 0x200000), 2},
    {"one page of code, no data", with_guards({0x9000, 0x100000, 0x200000, 0x300000, 0x1C00'0000, 0, 0}, 0x9000), 1},
    {"a 256 MiB Pi 1: the ARM's RAM ends at 192 MiB",
     with_guards({0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0xC00'0000, 0, 0}, 0x14000), 1},
    {"RAM up to the peripherals",
     with_guards({0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x2000'0000, 0, 0}, 0x14000), 1},
    {"code, data and the interrupt stacks in three MiB",
     with_guards({0x1F'F000, 0x400000, 0x500000, 0x640'0000, 0x1C00'0000, 0, 0}, 0x2F'C000), 3},
    {"the guards right at the read-only part's end",
     {0x18000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B000}, 1},
};

TEST(MemoryMap, EveryPageOfEveryLayoutIsAsIntended)
{
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(c.name);
        Tables t;
        ASSERT_TRUE(t.build(c.layout));
        for (const Range& r : intent(c.layout)) {
            int wrong = 0;
            for (std::uint64_t a = r.start; a < r.end && wrong < 3; a += 0x1000) {
                std::string problem;
                const Page got = t.walk(static_cast<std::uint32_t>(a), problem);
                if (!problem.empty() || !same(got, r.page)) {
                    ++wrong;
                    ADD_FAILURE() << std::hex << "page 0x" << a << ": " << describe(got) << ", expected "
                                  << describe(r.page) << (problem.empty() ? "" : "; ") << problem;
                }
            }
        }
        // Only the coarse tables the layout needs are written.
        for (int table = c.coarse_tables; table < COARSE_COUNT; ++table)
            for (std::uint32_t i = 0; i < WORDS_PER_COARSE; ++i)
                ASSERT_EQ(t.coarse[table * WORDS_PER_COARSE + i], SENTINEL) << "coarse table " << table;
    }
}

TEST(MemoryMap, BadLayoutsAndArgumentsWriteNothing)
{
    const MemoryLayout good = LAYOUTS[0].layout;
    const struct {
        const char* name;
        MemoryLayout layout;
        std::uint32_t coarse_address;
    } cases[] = {
        {"read-only end not on a page",
         {0x14004, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"read-only end at the image base",
         {0x8000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"read-only end below the image base",
         {0x4000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"read-only end above the heap limit",
         {0x630'0000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"heap limit not on 1 MiB",
         {0x14000, 0x620'1000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"stack limit not on 1 MiB",
         {0x14000, 0x620'0000, 0x630'1000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"no guard", {0x14000, 0x630'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"guard above the stack limit",
         {0x14000, 0x640'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"stack top not on 1 MiB",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'8000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"empty stack", {0x14000, 0x620'0000, 0x630'0000, 0x630'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"stack top past the ARM's RAM",
         {0x14000, 0x620'0000, 0x1C00'0000, 0x1C10'0000, 0x1C00'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"RAM end not on 1 MiB",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'1000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"RAM end in the peripherals",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x2010'0000, 0x18000, 0x1B000}, COARSE_ADDRESS},
        {"all zero", {0, 0, 0, 0, 0, 0, 0}, COARSE_ADDRESS},
        {"IRQ guard below the read-only end",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x13000, 0x1B000}, COARSE_ADDRESS},
        {"IRQ guard not on a page",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18004, 0x1B000}, COARSE_ADDRESS},
        {"FIQ guard not on a page",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x1B004}, COARSE_ADDRESS},
        {"no IRQ stack between the guards",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x19000}, COARSE_ADDRESS},
        {"FIQ guard below the IRQ guard",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x1B000, 0x18000}, COARSE_ADDRESS},
        {"no FIQ stack below the heap limit",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0x18000, 0x61F'F000}, COARSE_ADDRESS},
        {"the guards in two MiB",
         {0x14000, 0x620'0000, 0x630'0000, 0x640'0000, 0x1C00'0000, 0xFE000, 0x101000}, COARSE_ADDRESS},
        {"coarse tables not on 1 KiB", good, COARSE_ADDRESS + 4},
        {"coarse tables past 4 GiB", good, 0xFFFF'FC00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tables t;
        EXPECT_FALSE(lubench_mmu_build_tables(&c.layout, t.first_level.data(), t.coarse.data(), c.coarse_address));
        EXPECT_EQ(t.first_level, std::vector<std::uint32_t>(TTBR0_ENTRIES, SENTINEL));
        EXPECT_EQ(t.coarse, std::vector<std::uint32_t>(COARSE_COUNT * WORDS_PER_COARSE, SENTINEL));
    }
    Tables t;
    EXPECT_FALSE(lubench_mmu_build_tables(nullptr, t.first_level.data(), t.coarse.data(), COARSE_ADDRESS));
    EXPECT_FALSE(lubench_mmu_build_tables(&good, nullptr, t.coarse.data(), COARSE_ADDRESS));
    EXPECT_FALSE(lubench_mmu_build_tables(&good, t.first_level.data(), nullptr, COARSE_ADDRESS));
    EXPECT_EQ(t.first_level, std::vector<std::uint32_t>(TTBR0_ENTRIES, SENTINEL));
    EXPECT_EQ(t.coarse, std::vector<std::uint32_t>(COARSE_COUNT * WORDS_PER_COARSE, SENTINEL));
}

// Fault status values as the ARM1176 reports them: FS in bits 3-0 (and bit
// 10), a write sets bit 11.
constexpr std::uint32_t TRANSLATION_SECTION = 0x005;
constexpr std::uint32_t TRANSLATION_PAGE = 0x007;
constexpr std::uint32_t PERMISSION_SECTION = 0x00D;
constexpr std::uint32_t PERMISSION_PAGE = 0x00F;
constexpr std::uint32_t WRITE = 0x800;
constexpr std::uint32_t EXTERNAL_ABORT = 0x008;      // what an unmapped address gives with the MMU off
constexpr std::uint32_t IMPRECISE_EXTERNAL = 0x406;  // FS[4] set
constexpr std::uint32_t FS4_TRANSLATION_LOOKALIKE = 0x405;

TEST(MemoryMap, AbortsAreNamedByWhatTheyHit)
{
    const MemoryLayout m = LAYOUTS[0].layout;  // code to 0x14000, guard 0x6200000-0x62FFFFF; IRQ guard
                                               // 0x20000, IRQ stack 0x21000-0x22FFF, FIQ guard 0x23000
    constexpr std::uint32_t SP = 0x63F'FF00;    // well within the stack, far above the guard
    const struct {
        std::uint32_t vector, address, status, sp;  // sp: of the mode the abort interrupted
        const char* name;                           // null: reported as the bare abort
    } cases[] = {
        {VECTOR_DATA_ABORT, 0x0, TRANSLATION_PAGE, SP, "null pointer read"},
        {VECTOR_DATA_ABORT, 0x4, TRANSLATION_PAGE, SP, "null pointer read"},
        {VECTOR_DATA_ABORT, 0x7FFC, TRANSLATION_PAGE, SP, "null pointer read"},
        {VECTOR_DATA_ABORT, 0x0, TRANSLATION_PAGE | WRITE, SP, "null pointer write"},
        {VECTOR_DATA_ABORT, 0x1234, TRANSLATION_PAGE | WRITE, SP, "null pointer write"},
        {VECTOR_PREFETCH_ABORT, 0x0, TRANSLATION_PAGE, SP, "null pointer call"},
        {VECTOR_PREFETCH_ABORT, 0x7FFC, TRANSLATION_PAGE, SP, "null pointer call"},
        // In the guard: by the stack at or just below sp (a push, a frame
        // whose sp stepped into the guard), or through a stray pointer.
        {VECTOR_DATA_ABORT, 0x62F'FFFC, TRANSLATION_SECTION | WRITE, 0x630'0000, "stack overflow"},
        {VECTOR_DATA_ABORT, 0x62F'FF00, TRANSLATION_SECTION | WRITE, 0x630'0000, "stack overflow"},
        {VECTOR_DATA_ABORT, 0x62F'FEFC, TRANSLATION_SECTION | WRITE, 0x630'0000, nullptr},
        {VECTOR_DATA_ABORT, 0x620'0000, TRANSLATION_SECTION, 0x620'0000, "stack overflow"},
        {VECTOR_DATA_ABORT, 0x628'0010, TRANSLATION_SECTION | WRITE, 0x620'0000, "stack overflow"},
        {VECTOR_DATA_ABORT, 0x620'0000, TRANSLATION_SECTION, SP, nullptr},
        {VECTOR_DATA_ABORT, 0x62F'FFFC, TRANSLATION_SECTION | WRITE, SP, nullptr},
        {VECTOR_DATA_ABORT, 0x61F'FFFC, TRANSLATION_SECTION | WRITE, SP, nullptr},  // below the guard
        {VECTOR_DATA_ABORT, 0x630'0000, TRANSLATION_SECTION | WRITE, SP, nullptr},  // the stack itself
        // The interrupt stacks' guards: the same rule, with the sp of the
        // IRQ or FIQ mode the abort interrupted.
        {VECTOR_DATA_ABORT, 0x20FFC, TRANSLATION_PAGE | WRITE, 0x21000, "stack overflow"},
        {VECTOR_DATA_ABORT, 0x20000, TRANSLATION_PAGE | WRITE, 0x20010, "stack overflow"},
        {VECTOR_DATA_ABORT, 0x20FFC, TRANSLATION_PAGE | WRITE, 0x22F00, nullptr},  // a stray pointer
        {VECTOR_DATA_ABORT, 0x23FFC, TRANSLATION_PAGE | WRITE, 0x24000, "stack overflow"},
        {VECTOR_DATA_ABORT, 0x1FFFC, TRANSLATION_PAGE | WRITE, 0x20000, nullptr},  // below the IRQ guard
        {VECTOR_DATA_ABORT, 0x24000, TRANSLATION_PAGE | WRITE, 0x24000, nullptr},  // the FIQ stack itself
        {VECTOR_DATA_ABORT, 0x8000, PERMISSION_PAGE | WRITE, SP, "write to code or read-only data"},
        {VECTOR_DATA_ABORT, 0x13FFC, PERMISSION_PAGE | WRITE, SP, "write to code or read-only data"},
        {VECTOR_DATA_ABORT, 0x14000, PERMISSION_PAGE | WRITE, SP, nullptr},  // past the read-only part
        {VECTOR_DATA_ABORT, 0x8000, PERMISSION_PAGE, SP, nullptr},           // a read is never refused there
        {VECTOR_PREFETCH_ABORT, 0x14000, PERMISSION_PAGE, SP, "jump to memory never executed"},
        {VECTOR_PREFETCH_ABORT, 0x63F'FF00, PERMISSION_SECTION, SP, "jump to memory never executed"},
        {VECTOR_PREFETCH_ABORT, 0x2020'1000, PERMISSION_SECTION, SP, "jump to memory never executed"},
        {VECTOR_DATA_ABORT, 0x4000'0000, TRANSLATION_SECTION, SP, nullptr},  // unmapped, not low, not the guard
        {VECTOR_PREFETCH_ABORT, 0x4000'0000, TRANSLATION_SECTION, SP, nullptr},
        {VECTOR_DATA_ABORT, 0x0, EXTERNAL_ABORT, SP, nullptr},
        {VECTOR_DATA_ABORT, 0x0, IMPRECISE_EXTERNAL, SP, nullptr},
        {VECTOR_DATA_ABORT, 0x0, FS4_TRANSLATION_LOOKALIKE, SP, nullptr},
        {VECTOR_DATA_ABORT, 0x10, 0x001, SP, nullptr},  // alignment
        {VECTOR_UNDEFINED, 0x0, TRANSLATION_PAGE, SP, nullptr},
        {VECTOR_SWI, 0x0, TRANSLATION_PAGE, SP, nullptr},
        {VECTOR_IRQ, 0x620'0000, TRANSLATION_SECTION, SP, nullptr},
    };
    for (const auto& c : cases) {
        const char* got = lubench_mmu_fault_name(lubench_mmu_classify_fault(c.vector, c.address, c.status, c.sp, &m));
        EXPECT_STREQ(got, c.name) << "vector " << c.vector << std::hex << ", address 0x" << c.address
                                  << ", status 0x" << c.status << ", sp 0x" << c.sp;
        EXPECT_EQ(lubench_mmu_classify_fault(c.vector, c.address, c.status, c.sp, nullptr), MemoryFault::Unclassified);
    }
    EXPECT_EQ(lubench_mmu_fault_name(static_cast<MemoryFault>(7)), nullptr);
    EXPECT_EQ(lubench_mmu_fault_name(static_cast<MemoryFault>(0xFFFF'FFFF)), nullptr);
}

// The RAM end from the VideoCore's report: whole MiB, never into the
// peripherals, and none at all (0: the MMU stays off) when the report ends
// below the stack's top, whose memory would then be the VideoCore's.
TEST(MemoryMap, RamEndFollowsTheVideoCoreAndNeverCoversItsMemory)
{
    constexpr std::uint32_t STACK_TOP = 0x0640'0000;
    const struct {
        std::uint32_t base, size, end;
    } cases[] = {
        {0, 0x1C00'0000, 0x1C00'0000},          // a Zero's 448 MiB
        {0, 0x0F00'0000, 0x0F00'0000},          // a 256 MiB Pi 1's 240 MiB
        {0, 0x1C0F'FFFF, 0x1C00'0000},          // down to a whole MiB
        {0, STACK_TOP, STACK_TOP},              // the default when nothing answered
        {0x10'0000, STACK_TOP - 0x10'0000, STACK_TOP},
        {0, 0x4000'0000, 0x2000'0000},          // never into the peripherals
        {0xFFF0'0000, 0xFFFF'FFFF, 0x2000'0000},  // no overflow
        {0, 0x0400'0000, 0},                    // 64 MiB: the stack would be the VideoCore's
        {0, STACK_TOP - 1, 0},
        {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lubench_mmu_ram_end(c.base, c.size, STACK_TOP), c.end)
            << std::hex << "base 0x" << c.base << ", size 0x" << c.size;
}

}  // namespace

// The start-up's DACR: domain 0 a client, the VideoCore's domain no access
// until it is shared; sharing makes it a client and changes nothing else.
TEST(MemoryMap, VideoCoreMemoryIsNoAccessUntilShared)
{
    using namespace memory_map;
    const auto field = [](std::uint32_t dacr, std::uint32_t domain) { return dacr >> (2 * domain) & 0b11; };
    EXPECT_EQ(field(DACR_START, 0), 0b01u);
    EXPECT_EQ(field(DACR_START, VIDEOCORE_DOMAIN), 0b00u);
    EXPECT_EQ(DACR_START | DACR_VIDEOCORE, 0b0101u);
    EXPECT_NE(VIDEOCORE_DOMAIN, 0u);
}
