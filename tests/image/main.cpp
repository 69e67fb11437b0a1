// The test image's entry. This unit is built without VFP registers: it runs
// the checks that must happen before enable_fpu and before the first output,
// then hands over to run_checks.
#include "startup/bringup.h"
#include "startup/startup.h"
#include "tests/image/checks.h"

namespace {

constexpr uint32_t SENTINEL = 0x5AC3A55A;
constexpr uint32_t FILL = 0xA5A5A5A5;

uint32_t read_cpacr()
{
    uint32_t v;
    asm volatile("mrc p15, 0, %0, c1, c0, 2" : "=r"(v));
    return v;
}

uint32_t read_sctlr()
{
    uint32_t v;
    asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(v));
    return v;
}

uint32_t read_fpexc()
{
    uint32_t v;
    asm volatile("vmrs %0, fpexc" : "=r"(v));
    return v;
}

// Dirty the whole zero-initialised region and its two neighbours, clear it
// again, and see that clearBss wrote exactly the region. Nothing has used
// the region since bring-up cleared it, so clearing it again is harmless.
void check_clear_bss(EarlyFacts& f)
{
    auto* const first = reinterpret_cast<volatile uint32_t*>(__bss_start);
    auto* const end = reinterpret_cast<volatile uint32_t*>(__bss_end);
    // The last word of the initialised data (through an address: it lies
    // outside any object the compiler knows).
    auto* const below = reinterpret_cast<volatile uint32_t*>(reinterpret_cast<uintptr_t>(__bss_start) - 4);
    const uint32_t below_saved = *below;
    *below = SENTINEL;
    *end = SENTINEL;
    for (volatile uint32_t* w = first; w < end; ++w) *w = FILL;
    clearBss();
    f.bss_words = uint32_t(end - first);
    f.bss_nonzero_after_clear = 0;
    for (volatile uint32_t* w = first; w < end; ++w) f.bss_nonzero_after_clear += *w != 0;
    f.below_bss_sentinel_kept = *below == SENTINEL;
    f.heap_start_sentinel_kept = *end == SENTINEL;
    *below = below_saved;
}

}  // namespace

int main(void)
{
    bringup();
    EarlyFacts f{};
    check_clear_bss(f);

    f.cpacr_before = read_cpacr();
    enable_fpu();
    f.cpacr_after = read_cpacr();
    f.fpexc_after = read_fpexc();

    f.sctlr_before = read_sctlr();
    start_l1cache();
    f.sctlr_started = read_sctlr();
    stop_l1cache();
    f.sctlr_stopped = read_sctlr();

    run_checks(&f);
    return 0;
}
