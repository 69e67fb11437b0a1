// Alarms: a queue of deadlines, earliest first, behind system timer compare
// 1. The compare matches only when CLO equals it, so a compare set in the
// past would wait 71 minutes for CLO to wrap: after every setting CLO is
// read again, and a deadline that is no longer ahead is served at once.
#include "drivers/alarm.h"

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/core.h"
#include "drivers/fiq_refusal.h"
#include "drivers/irq.h"
#include "drivers/mmio.h"
#include "drivers/timer.h"

namespace {

namespace timer = bcm2835::systimer;

constexpr std::int32_t NONE = -1;
constexpr std::uint32_t SLOT_BITS = 6;  // id = generation << 6 | slot
static_assert(ALARM_SLOTS == 1 << SLOT_BITS);
constexpr std::uint32_t GENERATIONS = 1u << 24;  // ids stay below 2^30, positive
constexpr std::uint64_t US_PER_MS = 1000;
constexpr std::uint64_t FIRST_MARGIN_US = 1;

struct Alarm {
    std::uint64_t deadline;
    std::uint64_t period;  // 0: once
    alarm_callback_t callback;
    void* context;
    std::uint32_t generation;
    std::int32_t next;
    bool queued;
};

Alarm alarms[ALARM_SLOTS];
std::int32_t head = NONE;
bool attached;

std::int32_t id_of(std::int32_t slot) { return static_cast<std::int32_t>(alarms[slot].generation << SLOT_BITS) | slot; }

// Into the queue after every alarm of the same or an earlier deadline, so
// alarms due together fire in the order they were set.
void insert(std::int32_t slot)
{
    std::int32_t* link = &head;
    while (*link != NONE && alarms[*link].deadline <= alarms[slot].deadline) link = &alarms[*link].next;
    alarms[slot].next = *link;
    alarms[slot].queued = true;
    *link = slot;
}

void unlink(std::int32_t slot)
{
    std::int32_t* link = &head;
    while (*link != slot) link = &alarms[*link].next;
    *link = alarms[slot].next;
    alarms[slot].queued = false;
}

// Set compare 1 to deadline's lower half, its match flag cleared: true if
// CLO, read again after the setting, is still before the deadline, so that
// the match is still to come.
bool set_compare(std::uint64_t deadline)
{
    mmio::write(timer::CS, timer::CS_M1);
    mmio::write(timer::C1, static_cast<std::uint32_t>(deadline));
    return get_systime() < deadline;
}

// The head's deadline on the compare, outside the IRQ handler: a deadline
// not ahead any more is moved just ahead of CLO, with twice the margin
// each time it is missed, so that the IRQ handler serves it at once.
void schedule_head()
{
    if (head == NONE) return;
    std::uint64_t at = alarms[head].deadline;
    for (std::uint64_t margin = FIRST_MARGIN_US; !set_compare(at); margin *= 2) at = get_systime() + margin;
}

// The system timer's count, as get_systime reads it, inline: the IRQ's way
// to the first callback is short.
[[gnu::always_inline]] inline std::uint64_t clock_now()
{
    const std::uint32_t upper = mmio::read(timer::CHI);
    const std::uint32_t lower = mmio::read(timer::CLO);
    if (mmio::read(timer::CHI) == upper) return std::uint64_t{upper} << 32 | lower;
    const std::uint32_t upper_again = mmio::read(timer::CHI);
    return std::uint64_t{upper_again} << 32 | mmio::read(timer::CLO);
}

// Compare 1's IRQ: every alarm due runs, the repeating ones queued again
// at their next deadline first, so that a callback may cancel its own.
// The match flag is cleared as the compare is set for the next head (or
// at once when none is left): a match while callbacks run is not lost, as
// set_compare reads CLO again after each setting.
void serve(void*)
{
    for (;;) {
        const std::uint64_t now = clock_now();
        while (head != NONE && alarms[head].deadline <= now) {
            const std::int32_t slot = head;
            Alarm& a = alarms[slot];
            head = a.next;
            a.queued = false;
            if (a.period != 0) {
                a.deadline += a.period;
                insert(slot);
            }
            a.callback(a.context);
        }
        if (head == NONE) {
            mmio::write(timer::CS, timer::CS_M1);
            return;
        }
        if (set_compare(alarms[head].deadline)) return;
    }
}

std::int32_t add(std::uint64_t deadline, std::uint64_t period, alarm_callback_t callback, void* context)
{
    if (callback == nullptr) return ALARM_ERROR_ARGUMENT;
    if (!attached) {
        attached = true;
        irq_attach(IRQ_SYSTEM_TIMER_1, serve, nullptr);
    }
    const std::uint32_t state = irq_save();
    std::int32_t slot = 0;
    while (slot < ALARM_SLOTS && alarms[slot].queued) ++slot;
    if (slot == ALARM_SLOTS) {
        irq_restore(state);
        return ALARM_ERROR_FULL;
    }
    Alarm& a = alarms[slot];
    // A new id for the slot: a stale one, of an alarm that fired or was
    // cancelled here, never matches it.
    a.generation = (a.generation + 1) % GENERATIONS;
    a.deadline = deadline;
    a.period = period;
    a.callback = callback;
    a.context = context;
    insert(slot);
    if (head == slot) schedule_head();
    const std::int32_t id = id_of(slot);
    irq_restore(state);
    return id;
}

void wake(void*) {}

}  // namespace

int32_t alarm_at(uint64_t time_us, alarm_callback_t callback, void* context)
{
    refuse_in_fiq("alarm_at", __builtin_return_address(0));
    return add(time_us, 0, callback, context);
}

int32_t alarm_in(uint64_t delay_us, alarm_callback_t callback, void* context)
{
    refuse_in_fiq("alarm_in", __builtin_return_address(0));
    if (callback == nullptr) return ALARM_ERROR_ARGUMENT;  // before the clock is read
    return add(get_systime() + delay_us, 0, callback, context);
}

int32_t alarm_every(uint64_t period_us, alarm_callback_t callback, void* context)
{
    refuse_in_fiq("alarm_every", __builtin_return_address(0));
    if (period_us == 0 || callback == nullptr) return ALARM_ERROR_ARGUMENT;
    return add(get_systime() + period_us, period_us, callback, context);
}

int32_t alarm_cancel(int32_t id)
{
    refuse_in_fiq("alarm_cancel", __builtin_return_address(0));
    if (id < 0) return ALARM_ERROR_UNKNOWN;
    const std::int32_t slot = id & (ALARM_SLOTS - 1);
    const std::uint32_t state = irq_save();
    Alarm& a = alarms[slot];
    if (!a.queued || id_of(slot) != id) {
        irq_restore(state);
        return ALARM_ERROR_UNKNOWN;
    }
    const bool was_head = head == slot;
    unlink(slot);
    // The compare may stay set for the cancelled deadline: its IRQ then
    // finds nothing due and sets the next.
    if (was_head) schedule_head();
    irq_restore(state);
    return 0;
}

void sleep_until_us(uint64_t time_us)
{
    refuse_in_fiq("sleep_until_us", __builtin_return_address(0));
    std::int32_t id = alarm_at(time_us, wake, nullptr);
    std::uint32_t state = irq_save();
    while (get_systime() < time_us) {
        if (id >= 0) {
            irq_wait(state);
            continue;
        }
        // The queue was full: without an alarm of its own nothing need
        // wake the core. Poll, and try again for one.
        irq_restore(state);
        id = alarm_at(time_us, wake, nullptr);
        state = irq_save();
    }
    irq_restore(state);
    alarm_cancel(id);  // already fired, as a rule: harmless
}

void sleep_us(uint64_t us)
{
    refuse_in_fiq("sleep_us", __builtin_return_address(0));
    sleep_until_us(get_systime() + us);
}

void sleep_ms(uint32_t ms)
{
    refuse_in_fiq("sleep_ms", __builtin_return_address(0));
    sleep_us(ms * US_PER_MS);
}
