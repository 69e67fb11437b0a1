// The board as its VideoCore reports it through the mailbox: revision code
// and model, the ARM's memory, the ARM, core and UART clocks, the status
// LED. board_init asks once; until then, and for every value it could not
// get, the functions give the documented defaults.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Models, decoded from the revision code.
enum {
    BOARD_UNKNOWN = 0,  // no answer, or a board outside this list
    BOARD_PI1_A = 1,
    BOARD_PI1_B = 2,
    BOARD_PI1_A_PLUS = 3,
    BOARD_PI1_B_PLUS = 4,
    BOARD_ZERO = 5,
    BOARD_ZERO_W = 6,
};

// The defaults: revision 0 (BOARD_UNKNOWN, no status LED), memory from 0 up
// to the top of the image's stack, and the clocks below.
enum {
    BOARD_DEFAULT_MEMORY_SIZE = 0x06400000,  // 100 MiB
    BOARD_DEFAULT_ARM_HZ = 700000000,        // the Pi 1's ARM clock
    BOARD_DEFAULT_CORE_HZ = 150000000,       // the BCM2835 manual's core clock
    BOARD_DEFAULT_UART_HZ = 3000000,         // init_uart_clock=3000000
};

// Ask the VideoCore for the revision, the ARM's memory and the ARM, core and
// UART clock rates, all in one property request. 0: every value answered;
// n > 0: n of the five answers were missing or short (or a clock of 0 Hz),
// and those values keep their defaults; a negative MAILBOX_* result: no
// usable reply, every value back to its default.
int32_t board_init(void);

// The revision code; 0 when unknown.
uint32_t board_revision(void);

// The model of the revision code (a BOARD_* value).
int32_t board_model(void);

// The model a revision code stands for, old style (Pi 1 A, B, A+, B+; the
// warranty bit 24 ignored) or new style (bit 23 set: the type field, with the
// BCM2835 as processor); BOARD_UNKNOWN for any other code.
int32_t board_model_of(uint32_t revision);

// "Pi 1 Model A", ..., "Pi Zero W"; "unknown board" for BOARD_UNKNOWN or any
// other number.
const char* board_model_name(int32_t model);

// The ARM's memory: first byte and size in bytes.
uint32_t board_memory_base(void);
uint32_t board_memory_size(void);

// Clock rates in hertz: the ARM, the core (SPI0 and BSC1 divide it) and the
// UART reference clock.
uint32_t board_arm_clock_hz(void);
uint32_t board_core_clock_hz(void);
uint32_t board_uart_clock_hz(void);

// The status LED of the model: GPIO16 lit when low (Pi 1 A, B), GPIO47 lit
// when high (A+, B+), GPIO47 lit when low (Zero, Zero W). The pin, or -1
// when the model is unknown.
int32_t board_led_pin(void);

// The level (LOW or HIGH) that lights the LED, or -1 when the model is unknown.
int32_t board_led_lit_level(void);

// Light the LED (lit non-zero) or put it out, at the model's polarity; the
// pin must be an output. Does nothing when the model is unknown.
void board_set_led(int32_t lit);

#ifdef __cplusplus
}
#endif
