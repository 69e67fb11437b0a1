// System timer: the free-running 64-bit microsecond counter.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The timer's bring-up step. The counter is read-only on the BCM2835: it
// keeps counting from where it stood.
void init_syst(void);

// The current count in microseconds; the two halves always belong together.
uint64_t get_systime(void);

#ifdef __cplusplus
}
#endif
