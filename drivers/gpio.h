// GPIO: pin functions, pulls, levels. Pins are numbered 0-53 as the BCM2835
// numbers them; every out-of-range argument is ignored without touching a
// register.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Pin modes for pinMode (and PIN_INPUT_PULLUP / PIN_INPUT_PULLDOWN for setPullUpDown).
enum {
    PIN_OUTPUT = 0,
    PIN_INPUT = 1,
    PIN_ALT5 = 2,
    PIN_ALT4 = 3,
    PIN_ALT0 = 4,
    PIN_ALT1 = 5,
    PIN_ALT2 = 6,
    PIN_ALT3 = 7,
    PIN_INPUT_PULLUP = 8,
    PIN_INPUT_PULLDOWN = 9,
};

// Levels for digitalWrite and digitalRead.
enum { LOW = 0, HIGH = 1 };

// Pull-ups on pins 0-31, then every pin an input. Call once before pinMode.
void init_gpio(void);

// Select a pin's function: its 3-bit field ends holding exactly the mode's
// code, whatever it held before; every other pin keeps its function. The
// two pull modes apply their pull first, then make the pin an input.
void pinMode(int32_t pin, int32_t mode);

// Apply a pull-up (PIN_INPUT_PULLUP) or pull-down (PIN_INPUT_PULLDOWN) to a
// pin without touching its function; other modes do nothing.
void setPullUpDown(int32_t pin, int32_t mode);

// Drive a pin HIGH or LOW (shows on the pin when it is an output).
void digitalWrite(int32_t pin, int32_t level);

// 1 if the pin is high, 0 if low, -1 for a pin outside 0-53.
int32_t digitalRead(int32_t pin);

// Edge events (drivers/gpio_irq.cpp; firmware images only).
enum { GPIO_EDGE_NONE = 0, GPIO_EDGE_RISING = 1, GPIO_EDGE_FALLING = 2, GPIO_EDGE_BOTH = 3 };

// Call handler(context, pin) from the GPIO IRQ of the pin's group (49 for
// pins 0-27, 50 for 28-45, 51 for 46-53) on each rising, falling or both
// edges of pin, as detected synchronously by the GPIO block (GPREN, GPFEN).
// The pin's level and asynchronous detection (GPHEN, GPLEN, GPAREN, GPAFEN)
// is turned off and its event status cleared first; then only the edges
// asked for, of that pin, are enabled.
// GPIO_EDGE_NONE or a null handler turns the pin's events off. 0, or -1
// with nothing touched for a pin outside 0-53 or an edges value outside 0-3.
// Not from an FIQ handler (a PANIC in FIQ mode): the group's IRQ handler
// reads the handlers it changes.
int32_t gpio_on_edge(int32_t pin, int32_t edges, void (*handler)(void* context, int32_t pin), void* context);

#ifdef __cplusplus
}
#endif
