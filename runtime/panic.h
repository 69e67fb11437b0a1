// Panics: a failure the program cannot go on from, found by the runtime
// rather than by the processor. Each sends one line over UART0 through the
// fatal path (drivers/fatal.h) and halts; an emulator run ends with
// EXIT_PANIC. The lines:
//   PANIC: abort called at 0x0000a1b4
//   PANIC: std::terminate called
//   PANIC: out of memory in new for 1048576 bytes at 0x0000a1b4
//   PANIC: pure virtual call at 0x0000a1b4
//   PANIC: deleted virtual call at 0x0000a1b4
//   PANIC: integer division by zero at 0x0000a1b4
//   PANIC: uncaught std::out_of_range: vector::_M_range_check: ... at 0x0000a1b4
// The address is that of the call that failed: the call of abort, of
// operator new, of the virtual function, of the division routine, and for
// an exception the library's call of __cxa_throw (in std::__throw_out_of_range_fmt,
// for example). Text the program printed without a line feed before the
// failure is ended first, so that the PANIC line is a line of its own.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What went wrong; indexes the report's wording.
enum {
    PANIC_ABORT = 0,
    PANIC_TERMINATE = 1,
    PANIC_OUT_OF_MEMORY = 2,  // value: the size asked of new
    PANIC_PURE_VIRTUAL = 3,
    PANIC_DELETED_VIRTUAL = 4,
    PANIC_DIVIDE_BY_ZERO = 5,
    PANIC_UNCAUGHT = 6,       // an exception thrown: its type and what()
};

// Mask IRQ and FIQ, move to a stack of the panic's own (the program's may be
// what failed), then lubench_report_panic. From any mode, with integer registers only.
void lubench_panic(uint32_t reason, uint32_t address, uint32_t value) __attribute__((noreturn));

// Send the panic's line (address: the failed call's; value: as the reason
// says), flush UART0, end an emulator run with EXIT_PANIC, else halt. Runs on
// the panic's stack; call panic instead.
void lubench_report_panic(uint32_t reason, uint32_t address, uint32_t value) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
