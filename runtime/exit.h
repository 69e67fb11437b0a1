// How a firmware image's run ends, and what the host hears of it.
//
// Under the project's emulator runner (tools/qemu.py, which starts QEMU with
// semihosting on) the end of a run ends QEMU, and QEMU's exit status is the
// run's status: main's return value or exit's argument, or one of the two
// below after a panic or a fault. On a board, or under QEMU without
// semihosting, the core halts as it always did.
#pragma once

#include <stdint.h>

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

// Tell the emulator the run ended with status (see above): under QEMU with
// semihosting this does not return. On a board the SWI entry recognises the
// call and it returns; the caller then halts. Call with UART0 flushed.
void end_emulator_run(int status);

// The C library's last step of exit: interrupts masked, UART0's transmit ring
// and FIFO drained, the status to the emulator, then halt_core.
void _exit(int status) __attribute__((noreturn));

// Halt for good: wait for an interrupt (WFI, CP15 c7, c0, 4), again and
// again. With IRQ and FIQ masked the core sleeps until the next reset
// instead of spinning; an interrupt that arrives only wakes it for the next
// WFI. Inline, so that a debugger finds the core in the function that halted.
static inline __attribute__((noreturn, always_inline)) void halt_core(void)
{
    for (;;) __asm__ volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0) : "memory");
}

#ifdef __cplusplus
}
#endif
