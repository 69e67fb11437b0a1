/*
 * Runs the functions the linker gathered in two tables, front to back, the whole preinit table
 * before the init table.
 */
#include "startup/firmware.h"

namespace {
using Constructor = void (*)();
}  // namespace

// Bounds of the tables, from the linker script.
extern "C" Constructor __preinit_array_start[];
extern "C" Constructor __preinit_array_end[];
extern "C" Constructor __init_array_start[];
extern "C" Constructor __init_array_end[];

void run_constructors(void)
{
    // Equal bounds mean an empty table: no call.
    for (Constructor* f = __preinit_array_start; f != __preinit_array_end; ++f) (*f)();
    // _init, empty here, is not called in between, unlike in __libc_init_array.
    for (Constructor* f = __init_array_start; f != __init_array_end; ++f) (*f)();
}
