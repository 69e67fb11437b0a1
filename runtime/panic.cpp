// The runtime's failures that end the program: abort (and so a failed assert,
// whose message the C library sends through stderr first), std::terminate
// (and so an exception no handler catches), an exception the C++ library's
// headers throw in a unit built without exceptions, a pure or deleted virtual call,
// integer division by zero. Out of memory in new is in
// new_delete.cpp. Each hook names the call that failed by its return address.
#include "runtime/panic.h"
// First: it defines what the C++ library's headers would otherwise define.
#include "runtime/throw_or_abort.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <exception>
#include <typeinfo>

#include "drivers/core.h"
#include "drivers/serial.h"
#include "drivers/fatal.h"
#include "runtime/exception_name.h"

// The call of the last throw, then the site a wrapper chose for the next
// (runtime/panic_entry.S, which every throw passes).
extern "C" uint32_t lubench_throw_site[2];

// What an uncaught exception is reported with, all referred to weakly: an
// image without a unit built with exceptions has none of them, and
// runtime/throw_or_abort.h brings them into one that has.
extern "C" const std::type_info exception_type_info asm("_ZTISt9exception") __attribute__((weak));
namespace __cxxabiv1 {
extern "C" std::type_info* __cxa_current_exception_type() noexcept __attribute__((weak));
}
// std::current_exception, which returns a std::exception_ptr, a class with
// a destructor and so returned through a pointer to its one word: the
// address of the thrown object.
extern "C" void current_exception_object(void** object) asm("_ZSt17current_exceptionv") __attribute__((weak));

namespace {

constexpr uint32_t ARM_INSTRUCTION_BYTES = 4;
constexpr char DELETE_CHARACTER = 0x7F;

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
    {"uncaught ", Shows::Address},
};
constexpr uint32_t REASONS = sizeof PANICS / sizeof PANICS[0];
static_assert(REASONS == PANIC_UNCAUGHT + 1 && PANIC_DIVIDE_BY_ZERO == 5);  // panic_entry.S

// The exception's type, demangled, and its what(), for PANIC_UNCAUGHT: set
// on the program's stack, sent from the panic's. No heap: the exception may
// be bad_alloc.
constexpr uint32_t TYPE_NAME_BYTES = 96;
constexpr uint32_t WHAT_MAX_BYTES = 200;  // a longer message is cut
char uncaught_type[TYPE_NAME_BYTES];
const char* uncaught_what;
char out_of_range_text[WHAT_MAX_BYTES + 1];
uint32_t out_of_range_length;

// Text from the program's memory, bounded; a line end would split the
// report, so control characters go out as spaces.
void report_bounded(const char* text, uint32_t max)
{
    for (uint32_t i = 0; i < max && text[i] != '\0'; ++i)
        lubench_report_put(text[i] >= ' ' && text[i] != DELETE_CHARACTER ? text[i] : ' ');
}

// The call instruction before a return address: the hooks below are entered
// by a call (bl, or mov lr, pc then bx), so their link register points just
// after it.
uint32_t call_site(void* return_address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(return_address)) - ARM_INSTRUCTION_BYTES;
}

// The stream std::__throw_out_of_range_fmt's message is formatted into:
// out_of_range_text, cut at WHAT_MAX_BYTES.
int put_text(char c, FILE*)
{
    if (out_of_range_length < WHAT_MAX_BYTES) out_of_range_text[out_of_range_length++] = c;
    return static_cast<unsigned char>(c);
}

FILE out_of_range_stream = FDEV_SETUP_STREAM(put_text, nullptr, nullptr, _FDEV_SETUP_WRITE);

enum { THROW_SITE_LAST, THROW_SITE_NEXT };

// The PANIC line's type and what() for a thrown object: what() for a
// std::exception, called through that base wherever it lies in the object.
// The type_info of std::exception is a __class_type_info, whose __do_catch
// walks the thrown type's bases and adjusts the address; hidden from the
// compiler, which would otherwise call type_info's own, an equality test.
void name_exception(void* object, const std::type_info* type)
{
    lubench_exception_type_name(type->name(), uncaught_type, sizeof uncaught_type);
    uncaught_what = nullptr;
    void* adjusted = object;
    const std::type_info* exception_type = &exception_type_info;
    asm("" : "+r"(exception_type));
    if (adjusted != nullptr && exception_type != nullptr && exception_type->__do_catch(type, &adjusted, 1))
        uncaught_what = static_cast<const std::exception*>(adjusted)->what();
}

// std::terminate: with an exception current (no handler caught it, or it
// left a noexcept function or a destructor) the PANIC line names it, at the
// call of its throw; otherwise the program called std::terminate itself.
[[noreturn]] void terminate_panic()
{
    const std::type_info* type =
        __cxxabiv1::__cxa_current_exception_type != nullptr ? __cxxabiv1::__cxa_current_exception_type() : nullptr;
    if (type == nullptr || current_exception_object == nullptr) lubench_panic(PANIC_TERMINATE, 0, 0);
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    void* object = nullptr;
    current_exception_object(&object);
    name_exception(object, type);
    lubench_panic(PANIC_UNCAUGHT, lubench_throw_site[THROW_SITE_LAST], 0);
}

}  // namespace

// The caller's r4-r11, sp and lr, kept by panic (panic_entry.S).
extern "C" uint32_t lubench_panic_registers[16];

void lubench_report_panic(uint32_t reason, uint32_t address, uint32_t value)
{
    const Panic& p = PANICS[reason < REASONS ? reason : uint32_t{PANIC_ABORT}];
    // Nothing more from a handler while the line goes out; what the program
    // printed before, still in UART0's transmit ring, goes first.
    core::set_cpsr_masks(core::PSR_I | core::PSR_F);
    lubench_report_begin();
    uart0_irq_salvage(lubench_report_put);
    lubench_panic_line_begin();
    lubench_report_text(p.text);
    if (reason == PANIC_UNCAUGHT) {
        lubench_report_text(uncaught_type);
        if (uncaught_what) {
            lubench_report_text(": ");
            report_bounded(uncaught_what, WHAT_MAX_BYTES);
        }
    }
    if (p.shows == Shows::SizeAndAddress) {
        lubench_report_decimal(value);
        lubench_report_text(" bytes");
    }
    if (p.shows != Shows::Nothing) {
        lubench_report_text(" at ");
        lubench_report_hex(address);
    }
    lubench_report_interrupt_context();
    // The chain from the call into panic: its caller's frame first.
    uint32_t registers[16];
    for (uint32_t i = 0; i < 16; ++i) registers[i] = lubench_panic_registers[i];
    registers[15] = registers[14] - ARM_INSTRUCTION_BYTES;
    lubench_fatal_line_end_with_chain(EXIT_PANIC, registers);
    lubench_halt();
}

// The C library's abort would raise SIGABRT through kill, which does nothing
// here.
// (Declared here: <stdlib.h> in C++ brings floating-point overloads.)
extern "C" [[noreturn]] void abort(void);
extern "C" void abort(void)
{
    lubench_panic(PANIC_ABORT, call_site(__builtin_return_address(0)), 0);
}

// libsupc++ reads its terminate handler from this variable, which it defines
// alone in an object of its own so that a program can replace it; the
// constant initialiser needs no constructor. std::set_terminate still works.
namespace __cxxabiv1 {
extern std::terminate_handler __terminate_handler;
constinit std::terminate_handler __terminate_handler = terminate_panic;
}  // namespace __cxxabiv1

// A throw in an image without exceptions' support (runtime/panic_entry.S):
// no handler could catch it, so it is reported at once.
extern "C" [[noreturn]] void lubench_uncaught_at_throw(void* object, const std::type_info* type);
extern "C" void lubench_uncaught_at_throw(void* object, const std::type_info* type)
{
    name_exception(object, type);
    lubench_panic(PANIC_UNCAUGHT, lubench_throw_site[THROW_SITE_LAST], 0);
}

// std::vector::at's message, formatted for runtime/panic_entry.S when the
// image has the C library's vfprintf anyway, as every image that calls
// printf does (a weak reference, so that an image without it gets no
// formatted output for this alone: the format is shown). Cut at
// WHAT_MAX_BYTES.
extern "C" int vfprintf(FILE* stream, const char* format, va_list arguments) __attribute__((weak));

extern "C" const char* lubench_format_out_of_range(const char* format, ...);
extern "C" const char* lubench_format_out_of_range(const char* format, ...)
{
    if (vfprintf == nullptr) return format;
    va_list arguments;
    va_start(arguments, format);
    out_of_range_length = 0;
    vfprintf(&out_of_range_stream, format, arguments);
    va_end(arguments);
    out_of_range_text[out_of_range_length] = '\0';
    return out_of_range_text;
}

// The same in an image without exceptions' support: reported at once.
extern "C" [[noreturn]] void lubench_uncaught_out_of_range(const char* what, uint32_t site);
extern "C" void lubench_uncaught_out_of_range(const char* what, uint32_t site)
{
    lubench_exception_type_name("St12out_of_range", uncaught_type, sizeof uncaught_type);
    uncaught_what = what;
    lubench_panic(PANIC_UNCAUGHT, site, 0);
}

// The header-only throws of the C++ library (runtime/throw_or_abort.h): the
// type is in the signature, "... [with Exception = std::bad_optional_access]".
extern "C" void lubench_uncaught(const char* signature, const char* what, void* return_address)
{
    lubench_exception_type_from_signature(signature, uncaught_type, sizeof uncaught_type);
    uncaught_what = what;
    lubench_panic(PANIC_UNCAUGHT, call_site(return_address), 0);
}

extern "C" void __cxa_pure_virtual(void)
{
    lubench_panic(PANIC_PURE_VIRTUAL, call_site(__builtin_return_address(0)), 0);
}

extern "C" void __cxa_deleted_virtual(void)
{
    lubench_panic(PANIC_DELETED_VIRTUAL, call_site(__builtin_return_address(0)), 0);
}

// __aeabi_idiv0 and __aeabi_ldiv0, libgcc's division-by-zero hooks, are in
// panic_entry.S: written once for both, so that no compiler folding of the
// two can put a call between the division routine and the hook.
