// I2C master on the BSC1 controller (SDA1 on GPIO 2, SCL1 on GPIO 3), polled.
// Outgoing bytes are gathered in txBuffer and sent as one message; a read
// fills rxBuffer, which Wire1_read then hands out byte by byte. Addresses are
// in the 8-bit form: the 7-bit slave address in bits 7-1, bit 0 ignored.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Size of txBuffer and rxBuffer: the longest message either way.
enum { WIRE1_BUFFER_LENGTH = 64 };

// Most bytes a write ended with stop flag 0 may hold: only the bytes put in
// the FIFO before the start are ever sent on the repeated-start path.
enum { WIRE1_JOINED_WRITE_MAX = 13 };

// Results of Wire1_endTransmission.
enum {
    WIRE1_SUCCESS = 0,       // sent, or queued for Wire1_requestFrom (stop flag 0)
    WIRE1_TOO_LONG = 1,      // stop flag 0 with more than WIRE1_JOINED_WRITE_MAX
                             // bytes: nothing queued, no register touched
    WIRE1_NACK = 2,          // the slave did not acknowledge
    WIRE1_CLOCK_TIMEOUT = 4, // the slave stretched the clock too long
};

// Clock divider written to the controller by Wire1_begin; SCL = core clock /
// divider, 1500 (100 kHz at a 150 MHz core clock) at load. Wire1_setSpeed
// and Wire1_setClock set it.
extern uint16_t divider;
// 1 while a write queued with stop flag 0 waits for Wire1_requestFrom; any
// other transfer, Wire1_beginTransmission or Wire1_begin clears it.
extern int32_t readmode;
extern uint8_t txBuffer[WIRE1_BUFFER_LENGTH];
extern uint32_t txBufferIndex;   // bytes queued in txBuffer
extern uint32_t txBufferLength;  // bytes of the message last handed over
extern uint8_t rxBuffer[WIRE1_BUFFER_LENGTH];
extern uint32_t rxBufferIndex;   // next byte for Wire1_read
extern uint32_t rxBufferLength;  // valid bytes in rxBuffer

// Keep the low 16 bits of value as the clock divider for the next Wire1_begin.
void Wire1_setSpeed(uint32_t value);

// Run SCL at hz or the nearest rate below it that the controller can make
// from the board's core clock (board_core_clock_hz): divider = core clock /
// hz rounded up to an even number, at least 2, since BSC1 ignores bit 0 of
// DIV. Keeps the divider for Wire1_begin and writes it to DIV at once. The
// SCL rate set, in Hz (core clock / divider, rounded down); 0 for hz 0 or a
// rate that needs a divider above 65534, with nothing changed.
uint32_t Wire1_setClock(uint32_t hz);

// Route GPIO 2 and 3 to BSC1, set its divider and empty both buffers. A
// write queued with stop flag 0 is abandoned (readmode 0).
void Wire1_begin(void);

// Start a new message to address: empties txBuffer, sets the slave address
// and the write direction, and abandons a write queued with stop flag 0.
void Wire1_beginTransmission(uint8_t address);

// Queue one byte: 1, or 0 when txBuffer is full (nothing changes).
uint32_t Wire1_writeByte(uint8_t byte);

// Queue the bytes of a NUL-terminated text (not the NUL) while txBuffer has
// room; the number queued. A null pointer counts as an empty text.
uint32_t Wire1_writeString(const char* text);

// Queue up to count bytes from data while txBuffer has room; the number
// queued. A null pointer queues nothing.
uint32_t Wire1_writeData(const uint8_t* data, uint32_t count);

// stop non-zero: send the queued message and wait for the end of it (a
// write queued earlier with stop flag 0 is abandoned); the result is
// WIRE1_SUCCESS, WIRE1_NACK or WIRE1_CLOCK_TIMEOUT (a NACK or a time-out is
// reported even when the controller also shows the transfer as done).
// stop 0: queue the message for a repeated-start Wire1_requestFrom and
// return WIRE1_SUCCESS, or return WIRE1_TOO_LONG and queue nothing when it
// holds more than WIRE1_JOINED_WRITE_MAX bytes. The message stays in
// txBuffer either way, so it can be sent again.
int32_t Wire1_endTransmission(int32_t stop);

// Read min(count, 64) bytes from address into rxBuffer; the number received
// (fewer when the slave does not acknowledge or stretches the clock too long).
// After Wire1_endTransmission(0) the queued write is sent first and the read
// follows it after a repeated start, to the address of that write.
uint32_t Wire1_requestFrom(uint8_t address, uint32_t count);

// Received bytes not yet read.
uint32_t Wire1_available(void);

// The next received byte (0-255), or 0 when none is left.
int32_t Wire1_read(void);

#ifdef __cplusplus
}
#endif
