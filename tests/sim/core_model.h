// A simulated core for the host tests, behind drivers/core.h: the CPSR's
// mode and interrupt masks, and WFI as a hook the test supplies (for
// example one that raises the next interrupt). The report of an IRQ with no
// handler (drivers/irq_report.cpp on the target) throws UnattachedIrq here,
// and that of a call refused in FIQ mode CallInFiq, so that a test can
// catch them.
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

struct Core {
    std::uint32_t cpsr = 0xD3;  // Supervisor, IRQ and FIQ masked: the state at main
    std::function<void()> on_wfi;
    std::uint32_t wfis = 0;
    std::uint32_t sctlr = 0;  // the MMU off
    std::uint32_t dacr = 0;
    std::uint32_t dacr_writes = 0;
};

// The core behind drivers/core.h; reset_core() puts it back as at main.
Core& core();
void reset_core();

struct UnattachedIrq {
    std::uint32_t address;
    std::uint32_t source;
};

// A call an FIQ handler may not make, made in FIQ mode.
struct CallInFiq {
    const char* call;
};

}  // namespace sim
