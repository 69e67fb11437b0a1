// How a firmware image's run ends when the program ends it: main returns or
// calls exit. The end itself, with the statuses of a run that ends in a
// FAULT or PANIC line, is the fatal path's (drivers/fatal.h).
#pragma once

#include "drivers/fatal.h"

#ifdef __cplusplus
extern "C" {
#endif

// The C library's last step of exit: interrupts masked, UART0's transmit ring
// and FIFO drained, the status to the emulator, then the halt.
void _exit(int status) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
