// Busy-wait delays on the system timer.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Return once the timer has advanced by at least us microseconds.
void delayMicroseconds(uint32_t us);

// Return once the timer has advanced by at least ms milliseconds.
void delay(uint32_t ms);

#ifdef __cplusplus
}
#endif
