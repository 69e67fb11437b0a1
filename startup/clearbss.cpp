#include <stdint.h>

#include "startup/startup.h"

// Runs first in bring-up, before anything reads zero-initialised data. The
// stores go through a volatile pointer so that the compiler keeps them as a
// word loop here rather than calling the library's memset.
void clearBss(void)
{
    if (!(reinterpret_cast<uintptr_t>(__bss_start) < reinterpret_cast<uintptr_t>(__bss_end))) return;
    auto* const end = reinterpret_cast<volatile uint32_t*>(__bss_end);
    for (auto* word = reinterpret_cast<volatile uint32_t*>(__bss_start); word < end; ++word) *word = 0;
}
