// One line of a report over UART0, for the fault and panic reports and the
// end of a run: polled, with no driver state, no time-out and integer
// instructions only, so it works inside any driver call, in any mode, and
// before or after the UART driver ran.
#pragma once

#include <stdint.h>

// The code of the fault and panic reports: firmware.ld puts it with the
// reports' text, below all other code but _start, where a runaway stack with
// the MMU off reaches last.
#define FAULT_REPORT_CODE __attribute__((section(".text.fault_report")))

#ifdef __cplusplus
extern "C" {
#endif

// Switch UART0's transmitter on (UARTEN, TXE), whatever the program left;
// divisors and line control stay as they are.
void report_begin(void);

// Send one byte once the transmit FIFO has room (FR.TXFF clear).
void report_put(char c);

// Send text up to its NUL.
void report_text(const char* text);

// Send 0x and eight lower-case hex digits.
void report_hex(uint32_t value);

// Send value in decimal, without leading zeros.
void report_decimal(uint32_t value);

// Wait until everything sent has left the line: transmit FIFO empty
// (FR.TXFE) and the UART idle (FR.BUSY clear). Returns at once while UART0
// or its transmitter is off (CR.UARTEN or CR.TXE clear), as nothing would
// drain then.
void report_flush(void);

#ifdef __cplusplus
}
#endif
