// FAULT and PANIC lines' frame and the end of a run (drivers/fatal.h).
//
// Why semihosting for the end: it is the one way out of QEMU's raspi0
// machine that needs no device model (the machine has no power-off or test
// device). QEMU handles `svc 0x123456` itself when started with
// -semihosting-config enable=on; SYS_EXIT_EXTENDED (0x20) with the block
// {ADP_Stopped_ApplicationExit, status} ends QEMU with that status. Without
// semihosting, and on a board, the same instruction is an ordinary SWI: the
// SWI entry (startup/firmware_start.S) recognises this number and returns,
// and the caller halts, with the UART already flushed.
#include "drivers/fatal.h"

#include <stdint.h>

#include "drivers/bcm2835.h"
#include "drivers/core.h"
#include "drivers/mmio.h"

namespace {

namespace irq = bcm2835::irq;
constexpr uint32_t EVERY_SOURCE = ~0u;

constexpr char LINE_FEED = '\n';
constexpr char FAULT_PREFIX[] FAULT_REPORT_TEXT = "FAULT: ";
constexpr char PANIC_PREFIX[] FAULT_REPORT_TEXT = "PANIC: ";
constexpr char IN_A_HANDLER[] FAULT_REPORT_TEXT = ", in an interrupt handler";

constexpr uint32_t SEMIHOSTING_SWI = 0x123456;  // ARM state
constexpr uint32_t SYS_EXIT_EXTENDED = 0x20;
constexpr uint32_t ADP_STOPPED_APPLICATION_EXIT = 0x20026;

FAULT_REPORT_CODE void end_program_line()
{
    if (lubench_console_last_byte != LINE_FEED) lubench_report_put(LINE_FEED);
}

}  // namespace

// A line feed until the first byte, so a crash before any output adds no
// empty line.
volatile char lubench_console_last_byte = LINE_FEED;

FAULT_REPORT_CODE void lubench_fault_line_begin(void)
{
    lubench_fatal_line_open = 1;
    end_program_line();
    lubench_report_text(FAULT_PREFIX);
}

FAULT_REPORT_CODE void lubench_panic_line_begin(void)
{
    lubench_fatal_line_open = 1;
    end_program_line();
    lubench_report_text(PANIC_PREFIX);
}

FAULT_REPORT_CODE void lubench_fault_line_begin_blind(void)
{
    lubench_fatal_line_open = 1;
    lubench_report_put(LINE_FEED);  // whatever was printed, this line is its own
    lubench_report_text(FAULT_PREFIX);
}

// Handlers run in IRQ or FIQ mode, and so does a panic called in one. An
// abort or undefined instruction is reported from its own mode, whose SPSR
// holds the mode it interrupted.
FAULT_REPORT_CODE void lubench_report_interrupt_context(void)
{
    uint32_t psr = core::cpsr();
    const uint32_t mode = psr & core::PSR_MODE;
    if (mode == core::MODE_ABORT || mode == core::MODE_UNDEFINED) asm volatile("mrs %0, spsr" : "=r"(psr));
    if (core::in_interrupt_mode(psr)) lubench_report_text(IN_A_HANDLER);
}

FAULT_REPORT_CODE void lubench_fatal_line_end(int status)
{
    lubench_report_put(LINE_FEED);
    lubench_fatal_line_open = 0;
    lubench_report_flush();
    lubench_end_emulator_run(status);
}

FAULT_REPORT_CODE void lubench_end_emulator_run(int status)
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

FAULT_REPORT_CODE void lubench_mask_all_sources(void)
{
    mmio::write(irq::FIQ_CONTROL, 0);
    mmio::write(irq::DISABLE_IRQS_1, EVERY_SOURCE);
    mmio::write(irq::DISABLE_IRQS_2, EVERY_SOURCE);
    mmio::write(irq::DISABLE_BASIC, irq::BASIC_ARM_SOURCES);
}
