// Standard input, output and error of firmware images built with
// lubench_add_firmware: picolibc's three streams on UART0. Output goes out
// byte by byte through _write, unbuffered in the C library: polled, or into
// UART0's transmit ring once uart0_irq_begin was called. Input comes a line
// at a time through _read (runtime/line_input.cpp), with its echo, erasing
// and end of input, from the receive ring or polled the same way.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One byte in: uart0_irq_getc or uart0_getc.
int32_t console_getc(void);

// One byte out: uart0_irq_putc or uart0_putc.
int32_t console_putc(uint8_t ch);

#ifdef __cplusplus
}
#endif
