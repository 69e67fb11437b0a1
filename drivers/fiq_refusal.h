// The interrupt drivers' calls that an FIQ handler may not make
// (drivers/irq.h): their state is changed by IRQ handlers with only IRQ
// masked, which an FIQ interrupts anywhere. Each refuses FIQ mode at its
// start with a PANIC line naming it, rather than corrupt that state.
#pragma once

#include <cstdint>

#include "drivers/core.h"
#include "drivers/irq.h"

// call: the function's name; return_address: its __builtin_return_address(0),
// so that the line points at the call.
[[gnu::always_inline]] inline void refuse_in_fiq(const char* call, void* return_address)
{
    constexpr std::uint32_t ARM_INSTRUCTION_BYTES = 4;
    if ((core::cpsr() & core::PSR_MODE) == core::MODE_FIQ) [[unlikely]]
        lubench_report_call_in_fiq(
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(return_address)) - ARM_INSTRUCTION_BYTES,
            call);
}
