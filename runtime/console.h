// Standard input, output and error of firmware images built with
// lubench_add_firmware: picolibc's three streams on UART0. Output goes out
// byte by byte through _write, unbuffered, so nothing printed ever waits in
// a buffer; input comes a line at a time through _read (runtime/
// line_input.cpp), with its echo, erasing and end of input.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// For a FAULT or PANIC line: if the last byte the streams sent was not a line
// feed, send one over the report's polled channel (startup/report_line.h),
// so that the text printed before the crash stays whole on its own line and
// the report is a line of its own. Reads one byte of state only; safe after
// any crash. Call after report_begin.
void console_end_line(void);

#ifdef __cplusplus
}
#endif
