// Busy-wait delays: poll the system timer back to back until a deadline.
#include "drivers/delay.h"

#include <cstdint>

#include "drivers/timer.h"

namespace {

constexpr std::uint64_t US_PER_MS = 1000;

// Keep reading the clock while the deadline is still ahead; the first reading
// at or past it ends the wait. The comparison is over all 64 bits, so a
// deadline that carried into the upper half is reached at the right moment.
void wait_until(std::uint64_t deadline)
{
    while (deadline > get_systime()) {
    }
}

}  // namespace

void delayMicroseconds(uint32_t us)
{
    wait_until(get_systime() + us);
}

void delay(uint32_t ms)
{
    // The length in µs is formed in 64 bits: every 32-bit ms count fits
    // (up to about 49.7 days), none wraps to a short wait.
    wait_until(get_systime() + ms * US_PER_MS);
}
