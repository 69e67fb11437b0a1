// The end of a run, reported to the host through ARM semihosting.
//
// Why semihosting: it is the one way out of QEMU's raspi0 machine that needs
// no device model (the machine has no power-off or test device). QEMU handles
// `svc 0x123456` itself when started with -semihosting-config enable=on;
// SYS_EXIT_EXTENDED (0x20) with the block {ADP_Stopped_ApplicationExit,
// status} ends QEMU with that status. Without semihosting, and on a board,
// the same instruction is an ordinary SWI: the SWI entry
// (startup/firmware_start.S) recognises this number and returns, and the
// caller halts as before, with the UART already flushed and no FAULT line.
#include "runtime/exit.h"

#include <stdint.h>

#include "drivers/serial.h"
#include "startup/report_line.h"

namespace {

constexpr uint32_t SEMIHOSTING_SWI = 0x123456;            // ARM state
constexpr uint32_t SYS_EXIT_EXTENDED = 0x20;
constexpr uint32_t ADP_STOPPED_APPLICATION_EXIT = 0x20026;
constexpr uint32_t PSR_IRQ_FIQ_MASK = (1u << 7) | (1u << 6);

void mask_interrupts()
{
    uint32_t psr;
    asm volatile("mrs %0, cpsr" : "=r"(psr));
    asm volatile("msr cpsr_c, %0" : : "r"(psr | PSR_IRQ_FIQ_MASK) : "memory");
}

}  // namespace

FAULT_REPORT_CODE void end_emulator_run(int status)
{
    const uint32_t code = status >= 0 && status <= EXIT_STATUS_MAX ? static_cast<uint32_t>(status)
                                                                   : uint32_t{EXIT_STATUS_MAX};
    const uint32_t block[2] = {ADP_STOPPED_APPLICATION_EXIT, code};
    register uint32_t operation asm("r0") = SYS_EXIT_EXTENDED;
    register const uint32_t* parameters asm("r1") = block;
    // The SWI clobbers the Supervisor link register; the SWI entry on a board
    // reads the instruction's number into r0, the result register.
    asm volatile("svc %[number]"
                 : "+r"(operation)
                 : "r"(parameters), [number] "i"(SEMIHOSTING_SWI), "m"(block)
                 : "lr", "memory");
}

void _exit(int status)
{
    mask_interrupts();
    uart0_irq_flush();  // the last lines may still wait in the transmit ring
    report_flush();
    end_emulator_run(status);
    halt_core();
}
