// The runtime's failures that end the program: abort (and so a failed assert,
// whose message newlib sends through stderr first), std::terminate, a pure or
// deleted virtual call, integer division by zero. Out of memory in new is in
// new_delete.cpp. Each hook names the call that failed by its return address.
#include "runtime/panic.h"

#include <stdint.h>

#include <exception>

#include "drivers/core.h"
#include "drivers/serial.h"
#include "runtime/exit.h"
#include "startup/firmware.h"
#include "startup/report_line.h"

namespace {

constexpr uint32_t ARM_INSTRUCTION_BYTES = 4;

enum class Shows : uint8_t { Nothing, Address, SizeAndAddress };

struct Panic {
    const char* text;
    Shows shows;
};

// Indexed by PANIC_*.
constexpr Panic PANICS[] = {
    {"abort called", Shows::Address},
    {"std::terminate called", Shows::Nothing},
    {"out of memory in new for ", Shows::SizeAndAddress},
    {"pure virtual call", Shows::Address},
    {"deleted virtual call", Shows::Address},
    {"integer division by zero", Shows::Address},
};
constexpr uint32_t REASONS = sizeof PANICS / sizeof PANICS[0];
static_assert(REASONS == PANIC_DIVIDE_BY_ZERO + 1 && PANIC_DIVIDE_BY_ZERO == 5);  // panic_entry.S

// The call instruction before a return address: the hooks below are entered
// by a call (bl, or mov lr, pc then bx), so their link register points just
// after it.
uint32_t call_site(void* return_address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(return_address)) - ARM_INSTRUCTION_BYTES;
}

[[noreturn]] void terminate_panic() { panic(PANIC_TERMINATE, 0, 0); }

}  // namespace

void report_panic(uint32_t reason, uint32_t address, uint32_t value)
{
    const Panic& p = PANICS[reason < REASONS ? reason : uint32_t{PANIC_ABORT}];
    // Nothing more from a handler while the line goes out; what the program
    // printed before, still in UART0's transmit ring, goes first.
    core::set_cpsr_masks(core::PSR_I | core::PSR_F);
    uart0_irq_flush();
    report_begin();
    report_text("PANIC: ");
    report_text(p.text);
    if (p.shows == Shows::SizeAndAddress) {
        report_decimal(value);
        report_text(" bytes");
    }
    if (p.shows != Shows::Nothing) {
        report_text(" at ");
        report_hex(address);
    }
    report_interrupt_context();
    report_put('\n');
    report_flush();
    end_emulator_run(EXIT_PANIC);
    halt_core();
}

// newlib's abort would raise SIGABRT through _kill, which does nothing here.
// (Declared here: <stdlib.h> in C++ brings floating-point overloads.)
extern "C" [[noreturn]] void abort(void);
extern "C" void abort(void)
{
    panic(PANIC_ABORT, call_site(__builtin_return_address(0)), 0);
}

// libsupc++ reads its terminate handler from this variable, which it defines
// alone in an object of its own so that a program can replace it; the
// constant initialiser needs no constructor. std::set_terminate still works.
namespace __cxxabiv1 {
extern std::terminate_handler __terminate_handler;
constinit std::terminate_handler __terminate_handler = terminate_panic;
}  // namespace __cxxabiv1

extern "C" void __cxa_pure_virtual(void)
{
    panic(PANIC_PURE_VIRTUAL, call_site(__builtin_return_address(0)), 0);
}

extern "C" void __cxa_deleted_virtual(void)
{
    panic(PANIC_DELETED_VIRTUAL, call_site(__builtin_return_address(0)), 0);
}

// __aeabi_idiv0 and __aeabi_ldiv0, libgcc's division-by-zero hooks, are in
// panic_entry.S: written once for both, so that no compiler folding of the
// two can put a call between the division routine and the hook.
