#include <stdint.h>

#include "drivers/core.h"
#include "drivers/serial.h"
#include "drivers/fatal.h"
#include "startup/firmware.h"
#include "startup/mmu.h"
#include "startup/vfp.h"

// The lowest addresses of the program's, the IRQ and the FIQ stacks (firmware.ld).
extern "C" char __stack_limit[], __irq_stack_limit[], __fiq_stack_limit[];

namespace {

// The report's text lives in the section .rodata.fault_report and its code
// in .text.fault_report (FAULT_REPORT_TEXT, FAULT_REPORT_CODE), which
// firmware.ld puts below all other code but _start, with the vectors. With
// the MMU off no guard stops a runaway stack: it writes over the heap, .bss,
// .data, the constants and then the code, and a fault may come only late;
// what lies lowest is reached last.
struct Exception {
    char name[24];
    char address_register[5];  // abort only: where the fault is; empty otherwise
    char status_register[5];   // abort only: why
};

// Indexed by vector number.
constexpr Exception EXCEPTIONS[] FAULT_REPORT_TEXT = {
    {"reset", "", ""},
    {"undefined instruction", "", ""},
    {"unexpected SWI", "", ""},
    {"prefetch abort", "IFAR", "IFSR"},
    {"data abort", "DFAR", "DFSR"},
    {"reserved exception", "", ""},
    {"unexpected IRQ", "", ""},
    {"unexpected FIQ", "", ""},
};
constexpr uint32_t VECTORS = sizeof EXCEPTIONS / sizeof EXCEPTIONS[0];
static_assert(VECTORS == 8 && VECTOR_DATA_ABORT == 4 && VECTOR_FIQ == 7);

constexpr size_t VFP_BOUNCE_TEXT = 96;

constexpr char AT[] FAULT_REPORT_TEXT = " at ";
constexpr char SEPARATOR[] FAULT_REPORT_TEXT = ", ";
constexpr char LINK_REGISTER[] FAULT_REPORT_TEXT = ", LR ";
constexpr char UNALIGNED_ACCESS[] FAULT_REPORT_TEXT = "unaligned access";
constexpr char STACK_OVERFLOW[] FAULT_REPORT_TEXT = "stack overflow";

// DFSR: FS bits 3-0 with bit 10 as FS[4]. Status 0b00001 is an alignment
// fault, with or without the MMU: SCTLR.A is clear, yet LDRD/STRD, LDM/STM
// and VFP loads and stores still need a word address, the exclusive loads
// and stores one aligned to their size.
constexpr uint32_t DFSR_FS_LOW = 0xF;
constexpr uint32_t DFSR_FS_HIGH = 1u << 10;
constexpr int DFSR_FS_HIGH_SHIFT = 10 - 4;
constexpr uint32_t FS_ALIGNMENT = 0b00001;

bool alignment_fault(uint32_t vector, uint32_t fault_status)
{
    const uint32_t fs = (fault_status & DFSR_FS_LOW) | (fault_status & DFSR_FS_HIGH) >> DFSR_FS_HIGH_SHIFT;
    return vector == VECTOR_DATA_ABORT && fs == FS_ALIGNMENT;
}

// ", DFAR 0x..., DFSR 0x..." (IFAR and IFSR for a prefetch abort).
FAULT_REPORT_CODE void report_registers(const Exception& e, uint32_t fault_address, uint32_t fault_status)
{
    lubench_report_text(SEPARATOR);
    lubench_report_text(e.address_register);
    lubench_report_put(' ');
    lubench_report_hex(fault_address);
    lubench_report_text(SEPARATOR);
    lubench_report_text(e.status_register);
    lubench_report_put(' ');
    lubench_report_hex(fault_status);
}

constexpr uint32_t SCTLR_M = 1u << 0;  // the MMU translates
constexpr uint32_t MODE_USR = 0x10;
constexpr uint32_t MODE_SVC = 0x13;
constexpr uint32_t MODE_SYS = 0x1F;

// With the MMU off nothing stops a runaway stack at its limit: it writes on
// over whatever lies below (the heap, .bss, .data and the constants for the
// program's stack; .bss and the rest for the IRQ and FIQ stacks), so nothing
// there can be trusted once an abort or undefined instruction finds the
// interrupted mode's stack pointer (saved by the entry) below its stack's
// limit. The report then reads only the processor's registers and this
// section's text. With the MMU on the guards stop the stacks first, and the
// map names the fault.
FAULT_REPORT_CODE bool stack_ran_over(uint32_t vector)
{
    if (vector != VECTOR_UNDEFINED && vector != VECTOR_PREFETCH_ABORT && vector != VECTOR_DATA_ABORT) return false;
    uint32_t sctlr, interrupted;
    asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(sctlr));
    asm volatile("mrs %0, spsr" : "=r"(interrupted));  // still in the exception's mode
    if ((sctlr & SCTLR_M) != 0) return false;
    const uint32_t mode = interrupted & core::PSR_MODE;
    const bool programs_mode = mode == MODE_USR || mode == MODE_SVC || mode == MODE_SYS;
    const char* limit = mode == core::MODE_IRQ ? __irq_stack_limit
                        : mode == core::MODE_FIQ ? __fiq_stack_limit
                        : programs_mode ? __stack_limit
                                        : nullptr;
    return limit != nullptr && lubench_fault_stack_pointer < reinterpret_cast<uintptr_t>(limit);
}

}  // namespace

// One line, for example
//   FAULT: data abort at 0x0000a1b4, DFAR 0x40000000, DFSR 0x00000008
//   FAULT: unaligned access at 0x0000a1c0, DFAR 0x00116a11, DFSR 0x00000001
// framed by the fatal path (drivers/fatal.h): UART0 switched on for it in case
// the program turned it off, text the program printed without a line feed
// ended first; once the line has left, an emulator run ends with EXIT_FAULT;
// on a board the core halts here.
FAULT_REPORT_CODE void lubench_report_fault(uint32_t vector, uint32_t address, uint32_t fault_address,
                                            uint32_t fault_status)
{
    const Exception& e = EXCEPTIONS[vector % VECTORS];
    lubench_report_begin();
    if (stack_ran_over(vector)) {
        lubench_fault_line_begin_blind();
        lubench_report_text(STACK_OVERFLOW);
        lubench_report_text(AT);
        lubench_report_hex(address);
        if (e.address_register[0]) report_registers(e, fault_address, fault_status);
        lubench_report_interrupt_context();  // the processor's modes alone
        lubench_fatal_line_end(EXIT_FAULT);
        lubench_halt();
    }
    const MemoryFault fault = lubench_memory_fault(vector, fault_address, fault_status);
    const char* fault_name = alignment_fault(vector, fault_status) ? UNALIGNED_ACCESS : lubench_mmu_fault_name(fault);
    // What the program printed before, still in UART0's transmit ring, goes first.
    uart0_irq_salvage(lubench_report_put);
    lubench_fault_line_begin();
    lubench_report_text(fault_name ? fault_name : e.name);
    lubench_report_text(AT);
    lubench_report_hex(address);
    if (e.address_register[0]) report_registers(e, fault_address, fault_status);
    // Address 0 says nothing of where the call was: the caller's return
    // address does.
    if (fault == MemoryFault::NullCall) {
        lubench_report_text(LINK_REGISTER);
        lubench_report_hex(lubench_fault_link_register);
    }
    // A VFP bounce the support code did not complete (lubench_vfp_bounce_entry): the
    // vector names the VFP instruction after it, FPINST the one that bounced.
    VfpExceptionState vfp{};
    char bounce[VFP_BOUNCE_TEXT];
    if (vector == VECTOR_UNDEFINED && lubench_read_vfp_exception_state(&vfp) &&
        lubench_describe_vfp_bounce(&vfp, bounce, sizeof bounce))
        lubench_report_text(bounce);
    // An exception taken in an IRQ or FIQ handler. An interrupt itself
    // is reported as interrupting whatever ran.
    if (vector != VECTOR_IRQ && vector != VECTOR_FIQ) lubench_report_interrupt_context();
    // The vectors of aborts and undefined instructions keep the registers
    // for the call chain.
    if (vector == VECTOR_UNDEFINED || vector == VECTOR_PREFETCH_ABORT || vector == VECTOR_DATA_ABORT) {
        lubench_fault_registers[13] = lubench_fault_stack_pointer;
        lubench_fault_registers[14] = lubench_fault_link_register;
        lubench_fault_registers[15] = address;
        lubench_fatal_line_end_with_chain(EXIT_FAULT, lubench_fault_registers);
    } else {
        lubench_fatal_line_end(EXIT_FAULT);
    }
    lubench_halt();
}
