// SPI0 master: polled, one byte per call in full duplex, on GPIO 9 (MISO),
// 10 (MOSI), 11 (SCLK) and the hardware chip select CE0 (GPIO 8) or CE1
// (GPIO 7). Call SPI0_begin first; it resets data mode and divider.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bit orders for SPI0_setBitOrder.
enum { MSB_FIRST = 0, LSB_FIRST = 1 };

// 1 between SPI0_begin and SPI0_end, else 0; SPI0_transfer does nothing at 0.
extern int32_t SPI0_BEGIN;
// MSB_FIRST (0), or any non-zero value for least significant bit first.
extern int32_t BIT_ORDER;
// The chip-select number given to the last SPI0_begin; -1 before the first.
extern int32_t SS_PORT;

// Route the SPI0 pins, select chip select cs (0: CE0, 1: CE1, any other
// number: neither CE pin is routed and the chip-select field stays 00), clear
// both FIFOs and set data mode 0 and the slowest clock (CDIV 0). Returns 0.
int32_t SPI0_begin(int32_t cs);

// Mark the driver not begun; pins and controller keep their settings.
void SPI0_end(void);

// MSB_FIRST or LSB_FIRST, from the next transfer on; survives SPI0_begin.
void SPI0_setBitOrder(int32_t order);

// SCLK = core clock / divisor. Accepted: 0 and powers of two from 2 to 65536;
// 65536 is written as CDIV 0, which the controller reads as 65536, and 0 is
// written as itself (the same slowest clock). Any other divisor (odd, as 1 is,
// not a power of two, or above 65536) is ignored and no register is touched.
void SPI0_setClockDivider(uint32_t divisor);

// Run SCLK at hz or the nearest rate below it: the core clock
// (board_core_clock_hz) divided by the smallest power of two from 2 to 65536
// that does not exceed hz, written to CLK at once (SPI0_begin resets it: call
// this after). The SCLK rate set, in Hz (rounded down); 0 for hz 0 or a rate
// below core clock / 65536, with nothing touched.
uint32_t SPI0_setClock(uint32_t hz);

// Set data mode 0-3 (CPOL = bit 1, CPHA = bit 0) in the controller,
// replacing the mode set before. Modes above 3 are ignored.
void SPI0_setDataMode(uint32_t mode);

// The low 8 bits of value, bit-reversed (bit i moves to bit 7 - i).
uint8_t changeBitOrder(uint32_t value);

// Send byte and return the byte received meanwhile, chip select asserted for
// this byte alone; 0 without any register access when not begun.
uint8_t SPI0_transfer(uint8_t byte);

#ifdef __cplusplus
}
#endif
