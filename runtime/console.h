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

// For a FAULT or PANIC line: if the last byte the streams sent was not a line
// feed, send one over the report's polled channel (startup/report_line.h),
// so that the text printed before the crash stays whole on its own line and
// the report is a line of its own. Reads one byte of state only; safe after
// any crash. Call after report_begin and after UART0's transmit ring is flushed.
void console_end_line(void);

// One byte in: uart0_irq_getc or uart0_getc.
int32_t console_getc(void);

// One byte out: uart0_irq_putc or uart0_putc.
int32_t console_putc(uint8_t ch);

#ifdef __cplusplus
}
#endif
