// The name of an exception's type for a PANIC line, without the heap (the
// exception may be std::bad_alloc) and without the C++ library's demangler,
// which allocates. Pure: the host tests build it too.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// From a type_info's mangled name, the names a thrown class has (Itanium
// C++ ABI): 7MyError -> MyError, St12out_of_range -> std::out_of_range,
// N2ns5ErrorE -> ns::Error, NSt8ios_base7failureB5cxx11E ->
// std::ios_base::failure (ABI tags dropped); the built-in types, i -> int;
// pointers and const over either, PKc -> char const*. Anything else (a
// template, a local class) is copied as it is. out gets at
// most size - 1 bytes and a NUL; a name that does not fit is cut.
void lubench_exception_type_name(const char* mangled, char* out, uint32_t size);

// From the __PRETTY_FUNCTION__ of lubench_throw_or_abort
// (runtime/throw_or_abort.h), "... [with Exception = std::bad_optional_access]",
// the type: the text after "[with Exception = " up to "]" or ";". Without
// that, the whole signature. Cut to size - 1 bytes as above.
void lubench_exception_type_from_signature(const char* signature, char* out, uint32_t size);

#ifdef __cplusplus
}
#endif
