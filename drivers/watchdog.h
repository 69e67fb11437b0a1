// Reboot and the watchdog, through the power manager's reset controller. A
// started watchdog resets the whole chip (as a power cycle would, the
// VideoCore's boot included) unless it is fed again within its time-out: a
// board that hangs in the field comes back on its own.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The longest time-out: the watchdog's 20-bit count of 1/65536 s ticks.
enum { WATCHDOG_MAX_MS = 15999 };

// A full reset of the board at once, as the watchdog gives it: the board's
// firmware boots and loads the image again. Never returns.
[[noreturn]] void board_reboot(void);

// Start (or restart) the watchdog: a full reset after timeout_ms
// milliseconds (rounded up to whole ticks) unless watchdog_feed or
// watchdog_stop comes first. 0 once started; -1 for a time-out of 0 or
// above WATCHDOG_MAX_MS, which touches nothing.
int32_t watchdog_start(uint32_t timeout_ms);

// Give the running watchdog its whole time-out again. Does nothing while it
// is stopped.
void watchdog_feed(void);

// Stop the watchdog: its time-out no longer resets. Does nothing while it
// is stopped.
void watchdog_stop(void);

// Non-zero if the last reset came from the watchdog, from the power
// manager's reset status. board_reboot resets through the watchdog too, so
// after one this is non-zero as well.
int32_t watchdog_caused_reset(void);

#ifdef __cplusplus
}
#endif
