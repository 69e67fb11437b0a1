// The end of a run through exit: the program's last bytes out, then the
// fatal path's end (drivers/fatal.h), with exit's status.
#include "runtime/exit.h"

#include <stdint.h>

#include "drivers/serial.h"
#include "drivers/fatal.h"

namespace {

constexpr uint32_t PSR_IRQ_FIQ_MASK = (1u << 7) | (1u << 6);

void mask_interrupts()
{
    uint32_t psr;
    asm volatile("mrs %0, cpsr" : "=r"(psr));
    asm volatile("msr cpsr_c, %0" : : "r"(psr | PSR_IRQ_FIQ_MASK) : "memory");
}

}  // namespace

void _exit(int status)
{
    mask_interrupts();
    uart0_irq_flush();  // the last lines may still wait in the transmit ring
    lubench_report_flush();
    lubench_end_emulator_run(status);
    lubench_halt();
}
