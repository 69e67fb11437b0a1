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
int32_t lubench_console_getc(void);

// One byte out: uart0_irq_putc or uart0_putc, then a copy to lubench_console_mirror
// if one is set.
int32_t lubench_console_putc(uint8_t ch);

// Where lubench_console_putc copies each byte: null, or the screen's text console
// while console_mirror_to_screen has it on.
extern void (*volatile lubench_console_mirror)(char ch);

// Mirror standard output and error (and the echo of typed input) on the
// screen's text console (drivers/screen_console.h) as well as UART0, and
// FAULT and PANIC lines with them (drivers/fatal.h), while on is non-zero;
// UART0 alone again when it is zero. Open the console first.
void console_mirror_to_screen(int on);

#ifdef __cplusplus
}
#endif
