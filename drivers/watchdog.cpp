// Reboot and the watchdog: the power manager's WDOG count and RSTC's action
// at time-out, each write carrying the password.
#include "drivers/watchdog.h"

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/core.h"
#include "drivers/mmio.h"

namespace {

namespace pm = bcm2835::pm;

// A reboot's count: long enough for the two writes, short enough to be at once.
constexpr std::uint32_t REBOOT_TICKS = 10;

constexpr std::uint32_t ticks_of(std::uint32_t ms)
{
    return static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(ms) * pm::TICKS_PER_SECOND + 999) / 1000);
}
static_assert(ticks_of(WATCHDOG_MAX_MS) <= pm::WDOG_TIME && ticks_of(WATCHDOG_MAX_MS + 1) > pm::WDOG_TIME);
static_assert(ticks_of(1) == 66 && ticks_of(1000) == pm::TICKS_PER_SECOND);

// The running watchdog's count, for feeding; 0 while it is stopped.
std::uint32_t running_ticks = 0;

// RSTC with its WRCFG field set to wrcfg, every other bit as read.
void set_action(std::uint32_t wrcfg)
{
    const std::uint32_t rstc = mmio::read(pm::RSTC) & ~(pm::PASSWORD_FIELD | pm::RSTC_WRCFG);
    mmio::write(pm::RSTC, pm::PASSWORD | rstc | wrcfg);
}

// The count first, then the action: the count is in place before it can act.
void arm(std::uint32_t ticks)
{
    mmio::write(pm::WDOG, pm::PASSWORD | ticks);
    set_action(pm::RSTC_WRCFG_FULL_RESET);
}

}  // namespace

void board_reboot(void)
{
    arm(REBOOT_TICKS);
    for (;;) core::wfi();  // asleep until the reset comes
}

int32_t watchdog_start(uint32_t timeout_ms)
{
    if (timeout_ms == 0 || timeout_ms > WATCHDOG_MAX_MS) return -1;
    running_ticks = ticks_of(timeout_ms);
    arm(running_ticks);
    return 0;
}

void watchdog_feed(void)
{
    if (running_ticks != 0) mmio::write(pm::WDOG, pm::PASSWORD | running_ticks);
}

void watchdog_stop(void)
{
    if (running_ticks == 0) return;
    running_ticks = 0;
    set_action(0);
}

int32_t watchdog_caused_reset(void) { return (mmio::read(pm::RSTS) & pm::RSTS_HADWRF) != 0; }
