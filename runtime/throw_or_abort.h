// Included ahead of every C++ unit of a firmware image (the compile line's
// -include). In a unit built without exceptions the parts of the C++
// library that live in headers (std::optional::value, std::get of a
// variant, std::shared_ptr from an expired weak_ptr...) would call abort
// where they throw, and the PANIC line could not say why. This makes them
// report the exception instead: its type and what(), at their call. It must
// come before the library's headers, which keep a definition they find.
// A unit built with exceptions throws, as the library's headers do.
#pragma once

#if defined(__cplusplus) && !defined(__cpp_exceptions)

// The report (runtime/panic.cpp): signature is the __PRETTY_FUNCTION__ of
// lubench_throw_or_abort below, which names the type; address the call's.
extern "C" [[noreturn]] void lubench_uncaught(const char* signature, const char* what, void* return_address);

template <class Exception>
[[noreturn, gnu::noinline, gnu::cold]] void lubench_throw_or_abort(const Exception& e)
{
    lubench_uncaught(__PRETTY_FUNCTION__, e.what(), __builtin_return_address(0));
}

#define _GLIBCXX_THROW_OR_ABORT(_EXC) (::lubench_throw_or_abort(_EXC))

#elif defined(__cplusplus)

// A unit built with exceptions marks its image as one that catches
// (lubench_image_catches, one byte whatever the number of such units): there
// the link's wrappers of throws let the unwinder search for a handler
// (runtime/panic_entry.S), where without it they report a throw at once.
// It brings in what they then need: the C++ library's __cxa_throw, which
// the wrapper refers to only weakly, and what the PANIC line of an uncaught
// exception reads (runtime/panic.cpp).
asm(".pushsection .rodata.lubench_image_catches,\"aG\",%progbits,lubench_image_catches,comdat\n"
    ".weak lubench_image_catches\n"
    "lubench_image_catches: .byte 1\n"
    ".popsection\n"
    ".globl __real___cxa_throw\n"
    ".globl __cxa_current_exception_type\n"
    ".globl _ZSt17current_exceptionv");

#endif
