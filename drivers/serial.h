// UART0 (PL011) on GPIO14 (TXD) and GPIO15 (RXD): 8 data bits, no parity,
// one stop bit, FIFOs on; polled, with optional time-outs.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Receive and transmit time-outs in microseconds; all ones means no limit
// (the value at load).
extern uint64_t read_to;
extern uint64_t write_to;

// Set both time-outs in milliseconds; 0 or less means no limit.
void setSerialTimeout(int32_t read_ms, int32_t write_ms);

// Set UART0 up at one of 300, 1200, 2400, 4800, 9600, 14400, 19200, 28800,
// 38400, 57600, 115200 baud: 0. Any other rate: -1, nothing touched.
int32_t Serial_begin(int32_t baud);

// The PL011 divisors for baud from a UART reference clock of clock_hz:
// IBRD + FBRD / 64 = clock_hz / (16 x baud), rounded to the nearest 64th.
// 0 with both stored; -1 with nothing stored for a baud of 0 or less, a null
// pointer, or a divisor outside 1 to 65535 (IBRD 65535 with FBRD 0).
int32_t uart0_divisors(uint32_t clock_hz, int32_t baud, uint32_t* ibrd, uint32_t* fbrd);

// Serial_begin at any rate that uart0_divisors accepts, the divisors computed
// from clock_hz (board_uart_clock_hz() is the board's): 0, or -1 with
// nothing touched.
int32_t Serial_beginClock(int32_t baud, uint32_t clock_hz);

// Turn UART0 off; pins, divisors and line control stay as they are.
void Serial_end(void);

// 1 if a received byte is waiting, else 0.
int32_t Serial_available(void);

// The next received byte (0-255), or -1 when the receive time-out ran out.
int32_t uart0_getc(void);

// Send one byte: 1, or -1 when the transmit time-out ran out (byte not sent).
int32_t uart0_putc(uint8_t ch);

// Send length bytes; the number sent before the first failure.
int32_t Serial_write(const uint8_t* buffer, int32_t length);

// Send text up to its first NUL or line feed, and that line feed; the number
// of bytes sent. A null pointer sends nothing and returns 0.
int32_t uart0_puts(const char* text);

// Receive one line into buffer (at most capacity - 1 bytes, the line feed
// kept) and end it with a NUL; the address of that NUL, or null on a
// receive time-out (bytes stored so far stay, with no NUL). A received NUL
// is stored like any other byte. Nothing is ever written outside the
// capacity: with capacity 1 only the NUL fits, so buffer[0] becomes NUL and
// buffer is returned without a byte being read; with capacity 0 or less
// nothing is read or stored and the result is null. Only a line feed ends a
// line, and nothing is echoed: a terminal's Enter sends CR, so for typed
// lines read standard input instead (fgets; runtime/line_input.h).
char* uart0_gets(char* buffer, int32_t capacity);

// UART0 by interrupt (drivers/serial_irq.cpp; firmware images only).
// After uart0_irq_begin, received bytes go into a ring of rx_bytes and the
// bytes written wait in a ring of tx_bytes, both from 1 to UART0_RING_MAX;
// standard input and output (runtime/console.cpp) use the rings. The other
// functions above stay polled: after uart0_irq_begin read with
// uart0_irq_getc or standard input, as the handler empties the FIFO. Not
// from an FIQ handler, which may interrupt the IRQ handler moving the
// rings: in FIQ mode uart0_irq_begin, _available, _getc and _putc end the
// run with a PANIC naming the call.
enum { UART0_RING_MAX = 16384 };

// Start (or restart, emptying both rings) interrupt-driven UART0: the RX and
// receive time-out (RT) interrupts, TX while bytes wait; attaches IRQ 57.
// 0, or -1 with nothing touched for a size of 0 or above UART0_RING_MAX.
int32_t uart0_irq_begin(uint32_t rx_bytes, uint32_t tx_bytes);

// 1 after uart0_irq_begin, else 0.
int32_t uart0_irq_active(void);

// Bytes received and lost so far: to a full receive ring, or to the FIFO
// overflowing (the PL011's overrun flag).
uint32_t uart0_rx_overruns(void);

// Bytes waiting in the receive ring.
int32_t uart0_irq_available(void);

// The next received byte (0-255) from the ring, sleeping (WFI) until one
// comes; -1 when the receive time-out (setSerialTimeout) runs out first.
int32_t uart0_irq_getc(void);

// Queue one byte for sending: 1. Waits only while the ring is full.
int32_t uart0_irq_putc(uint8_t ch);

// Hand every queued byte to the UART, polling: works with interrupts masked
// and in a handler. Does nothing before uart0_irq_begin, and stops while
// UART0 or its transmitter is off (CR.UARTEN or CR.TXE clear), as its FIFO
// would never drain; the bytes then stay queued.
void uart0_irq_flush(void);

// For a FAULT or PANIC report, with IRQ masked: hand the bytes still queued
// to put, oldest first, and empty the ring. The crash may have written over
// the ring's state: nothing is handed over unless that state is one the ring
// can be in, and never more bytes than it holds.
void uart0_irq_salvage(void (*put)(char c));

#ifdef __cplusplus
}
#endif
