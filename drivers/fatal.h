// The fatal path of firmware images: how a run ends when the program cannot
// go on, and how it ends at all. One low-level service at the bottom of
// drivers/: the other drivers, startup/ and runtime/ call it, and it calls
// nothing of theirs:
//   - the emergency output: one line over UART0, polled, with no driver
//     state, no time-out and integer instructions only, so it works inside
//     any driver call, in any mode, before or after the UART driver ran;
//   - the frame of a FAULT or PANIC line: the program's unfinished line
//     ended first, the prefix, the ending of a report taken in an interrupt
//     handler, the line feed and the flush;
//   - the end of an emulator run (its status to the host) and the halt.
// What a line says between its prefix and its end is the caller's: the
// exception and its registers (startup/faults.cpp), the panic's reason
// (runtime/panic.cpp), an interrupt source with no handler (drivers/irq.cpp).
//
// Under the project's emulator runner (tools/qemu.py, which starts QEMU with
// semihosting on) the end of a run ends QEMU, and QEMU's exit status is the
// run's status: main's return value or exit's argument, or one of the two
// below after a panic or a fault. On a board, or under QEMU without
// semihosting, the core halts.
#pragma once

#include <stdint.h>

// The code of the fatal path: firmware.ld puts it with the reports' text,
// below all other code but _start, where a runaway stack with the MMU off
// reaches last.
#define FAULT_REPORT_CODE __attribute__((section(".text.fault_report")))
// Constant text of the reports, kept there too: arrays, not pointers to
// literals, which the compiler would put with the other constants.
#define FAULT_REPORT_TEXT __attribute__((section(".rodata.fault_report")))

#ifdef __cplusplus
extern "C" {
#endif

// Statuses of a run that did not end through exit. A status of exit's
// outside 0-255 ends the run with 255, as the host keeps only 8 bits.
enum {
    EXIT_PANIC = 134,  // a PANIC line was sent (as a shell reports an abort)
    EXIT_FAULT = 139,  // a FAULT line was sent (as a shell reports a crash)
    EXIT_STATUS_MAX = 255,
};

// ---- The emergency output (drivers/report_line.cpp) ----

// Switch UART0's transmitter on (UARTEN, TXE), whatever the program left;
// divisors and line control stay as they are.
void lubench_report_begin(void);

// Send one byte once the transmit FIFO has room (FR.TXFF clear).
void lubench_report_put(char c);

// Send text up to its NUL.
void lubench_report_text(const char* text);

// Send 0x and eight lower-case hex digits.
void lubench_report_hex(uint32_t value);

// Send value in decimal, without leading zeros.
void lubench_report_decimal(uint32_t value);

// Wait until everything sent has left the line: transmit FIFO empty
// (FR.TXFE) and the UART idle (FR.BUSY clear). Returns at once while UART0
// or its transmitter is off (CR.UARTEN or CR.TXE clear), as nothing would
// drain then.
void lubench_report_flush(void);

// ---- FAULT and PANIC lines (drivers/fatal.cpp) ----

// The last byte the program's output streams handed on (to UART0 or its
// transmit ring), kept by runtime/console.cpp; a line feed until the first.
extern volatile char lubench_console_last_byte;

// A copy of each byte of a FAULT or PANIC line, from its opening to its line
// feed (the program's unfinished line ended first included): null, or the
// screen's text console while standard output is mirrored there
// (runtime/console.h). It is called with itself cleared, so that a fault
// inside it is reported over UART0 alone.
extern void (*volatile lubench_fatal_mirror)(char c);
// Non-zero from a line's opening to its line feed.
extern volatile uint8_t lubench_fatal_line_open;

// Open a FAULT line: if the program's last byte was not a line feed, send
// one, so that its text stays whole and the report is a line of its own;
// then "FAULT: ". Call after lubench_report_begin, and after the bytes still
// in UART0's transmit ring were handed to lubench_report_put
// (uart0_irq_salvage). Reads one byte of state only; safe after any crash.
void lubench_fault_line_begin(void);

// The same for a PANIC line: "PANIC: ".
void lubench_panic_line_begin(void);

// A FAULT line when memory cannot be trusted (a runaway stack with the MMU
// off): a line feed whatever was printed, then "FAULT: "; no state read.
void lubench_fault_line_begin_blind(void);

// ", in an interrupt handler" while an IRQ or FIQ handler runs (the core is
// in IRQ or FIQ mode, or an abort or undefined instruction interrupted it
// there): the ending of a report taken in one.
void lubench_report_interrupt_context(void);

// End the line: a line feed, UART0 flushed, then the run's end under an
// emulator (lubench_end_emulator_run). On a board it returns; the caller
// then halts (lubench_halt), so that a debugger finds the core in the
// function that reported.
void lubench_fatal_line_end(int status);

// The same, with the call chain from the registers r0-r15 (r15 the
// instruction concerned) after the line, one line per address, the
// instruction first (drivers/call_chain_report.cpp):
//   #0 0x0000a1b4
//   #1 0x0000a1d0
// Only the stack the stack pointer is on is read (the program's, or the
// IRQ or FIQ handlers'); a stack pointer on none, as after a stack
// overflow, gives the instruction alone. Bounded; never faults.
void lubench_fatal_line_end_with_chain(int status, const uint32_t registers[16]);

// ---- The end of a run (drivers/fatal.cpp) ----

// Tell the emulator the run ended with status (see above): under QEMU with
// semihosting this does not return. On a board the SWI entry recognises the
// call and it returns; the caller then halts. Call with UART0 flushed.
void lubench_end_emulator_run(int status);

// Every interrupt source off at the controller: the three disable
// registers written with every source, FIQ control cleared. Nothing is
// pending afterwards, so a WFI sleeps.
void lubench_mask_all_sources(void);

// Halt for good: every source masked at the controller, then wait for an
// interrupt (WFI, CP15 c7, c0, 4), again and again. WFI wakes on a pending
// source even with IRQ and FIQ masked on the core, and the controller's
// sources are level-sensitive: an alarm left queued would keep it from
// sleeping. With none the core sleeps until the next reset, and no handler
// runs after the program ended. Inline, so that a debugger finds the core in
// the function that halted.
static inline __attribute__((noreturn, always_inline)) void lubench_halt(void)
{
    lubench_mask_all_sources();
    for (;;) __asm__ volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0) : "memory");
}

#ifdef __cplusplus
}
#endif
