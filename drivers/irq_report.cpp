// The report of an IRQ whose source has no handler, a FAULT line, and of a
// call an FIQ handler may not make, a PANIC line, through the fatal path.
// Firmware images only; the host tests stand in for it.
#include <stdint.h>

#include "drivers/core.h"
#include "drivers/irq.h"
#include "drivers/serial.h"
#include "drivers/fatal.h"

namespace {

struct SourceName {
    uint32_t source;
    const char* name;
};
constexpr SourceName SOURCE_NAMES[] = {
    {IRQ_SYSTEM_TIMER_1, "system timer 1"}, {IRQ_SYSTEM_TIMER_3, "system timer 3"},
    {IRQ_GPIO_GROUP_0, "GPIO pins 0-27"},   {IRQ_GPIO_GROUP_1, "GPIO pins 28-45"},
    {IRQ_GPIO_GROUP_2, "GPIO pins 46-53"},
    {IRQ_UART0, "UART0"},                   {IRQ_ARM_TIMER, "ARM timer"},
    {IRQ_ARM_MAILBOX, "ARM mailbox"},
};

}  // namespace

// An interrupt is reported as interrupting whatever ran: no interrupt
// context is added.
FAULT_REPORT_CODE void lubench_report_unattached_irq(uint32_t address, uint32_t source)
{
    core::set_cpsr_masks(core::PSR_I | core::PSR_F);
    lubench_report_begin();
    // What the program printed before, still in UART0's transmit ring, goes first.
    uart0_irq_salvage(lubench_report_put);
    lubench_fault_line_begin();
    lubench_report_text("unexpected IRQ at ");
    lubench_report_hex(address);
    lubench_report_text(", source ");
    lubench_report_decimal(source);
    for (const SourceName& s : SOURCE_NAMES)
        if (s.source == source) {
            lubench_report_text(" (");
            lubench_report_text(s.name);
            lubench_report_put(')');
        }
    lubench_fatal_line_end(EXIT_FAULT);
    lubench_halt();
}

FAULT_REPORT_CODE void lubench_report_call_in_fiq(uint32_t address, const char* call)
{
    core::set_cpsr_masks(core::PSR_I | core::PSR_F);
    lubench_report_begin();
    uart0_irq_salvage(lubench_report_put);
    lubench_panic_line_begin();
    lubench_report_text(call);
    lubench_report_text(" called in FIQ mode at ");
    lubench_report_hex(address);
    lubench_report_interrupt_context();
    lubench_fatal_line_end(EXIT_PANIC);
    lubench_halt();
}
