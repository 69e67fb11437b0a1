/*
 * Backs the core:: accessors with one shared Core, so a test's settings and a driver's writes meet
 * in the same state, which lasts until reset_core().
 */
#include "tests/sim/core_model.h"

#include <cstdint>

#include "drivers/core.h"
#include "drivers/irq.h"

namespace sim {

namespace {
Core the_core;
}

Core& core() { return the_core; }

void reset_core() { the_core = Core{}; }

}  // namespace sim

namespace core {

std::uint32_t sctlr() { return sim::core().sctlr; }
std::uint32_t dacr() { return sim::core().dacr; }
void set_dacr(std::uint32_t value)
{
    sim::core().dacr = value;
    ++sim::core().dacr_writes;
}

std::uint32_t cpsr() { return sim::core().cpsr; }

void set_cpsr_masks(std::uint32_t psr)
{
    sim::Core& c = sim::core();
    c.cpsr = (c.cpsr & ~(PSR_I | PSR_F)) | (psr & (PSR_I | PSR_F));
}

void wfi()
{
    sim::Core& c = sim::core();
    ++c.wfis;
    if (c.on_wfi) c.on_wfi();
}

}  // namespace core

void lubench_report_unattached_irq(uint32_t address, uint32_t source) { throw sim::UnattachedIrq{address, source}; }

void lubench_report_call_in_fiq(uint32_t, const char* call) { throw sim::CallInFiq{call}; }
