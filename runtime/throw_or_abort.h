// Included ahead of every C++ unit of a firmware image (the compile line's
// -include). Images are built without exceptions, so the parts of the C++
// library that live in headers (std::optional::value, std::get of a
// variant, std::shared_ptr from an expired weak_ptr...) would call abort
// where they throw, and the PANIC line could not say why. This makes them
// report the exception instead: its type and what(), at their call. It must
// come before the library's headers, which keep a definition they find.
#pragma once

#ifdef __cplusplus

// The report (runtime/panic.cpp): signature is the __PRETTY_FUNCTION__ of
// lubench_throw_or_abort below, which names the type; address the call's.
extern "C" [[noreturn]] void lubench_uncaught(const char* signature, const char* what, void* return_address);

template <class Exception>
[[noreturn, gnu::noinline, gnu::cold]] void lubench_throw_or_abort(const Exception& e)
{
    lubench_uncaught(__PRETTY_FUNCTION__, e.what(), __builtin_return_address(0));
}

#define _GLIBCXX_THROW_OR_ABORT(_EXC) (::lubench_throw_or_abort(_EXC))

#endif
