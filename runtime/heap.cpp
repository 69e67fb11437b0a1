#include "runtime/heap.h"

#include <errno.h>
#include <stdint.h>

namespace {
// The first byte above the heap; file-scope so that no constructor sets it.
constinit char* program_break = __heap_start;
}  // namespace

// Overrides the benchmark's weak _sbrk (runtime/syscalls.cpp), whose limit is
// the stack pointer itself: there a heap that reaches the stack is
// overwritten by the next deeper call.
void* _sbrk(ptrdiff_t increment)
{
    const uintptr_t old = reinterpret_cast<uintptr_t>(program_break);
    const uintptr_t floor = reinterpret_cast<uintptr_t>(__heap_start);
    const uintptr_t limit = reinterpret_cast<uintptr_t>(__heap_limit);
    const bool fits = increment >= 0 ? limit - old >= static_cast<uintptr_t>(increment)
                                     : old - floor >= uintptr_t{0} - static_cast<uintptr_t>(increment);
    if (!fits) {
        errno = ENOMEM;
        return reinterpret_cast<void*>(-1);
    }
    program_break += increment;
    return reinterpret_cast<void*>(old);
}

// picolibc's malloc grows the heap through sbrk: the same break.
void* sbrk(ptrdiff_t increment) { return _sbrk(increment); }
