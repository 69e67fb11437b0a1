// Alarms and sleeping on the system timer's compare 1, for firmware images.
//
// Times are microseconds of the 64-bit system timer (get_systime). Any number
// of alarms, up to ALARM_SLOTS at once, share compare 1 through a queue
// ordered by deadline; their callbacks run in the IRQ handler (drivers/irq.h
// says what a handler may do). Compare 3 stays free for users; compares 0 and
// 2 belong to the VideoCore on a board. From main or an IRQ handler, never
// an FIQ handler, which may interrupt the IRQ handler changing the queue:
// in FIQ mode each call ends the run with a PANIC naming it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ALARM_SLOTS = 64,
    ALARM_ERROR_ARGUMENT = -1,  // a null callback, or a period of 0
    ALARM_ERROR_FULL = -2,      // ALARM_SLOTS alarms are waiting already
    ALARM_ERROR_UNKNOWN = -3,   // alarm_cancel: fired, cancelled, or never given
};

typedef void (*alarm_callback_t)(void* context);

// callback(context) at time_us, once. A time already past, or one that
// passes while it is being set, fires at once. An id of 0 or more, which
// is not given again for a long while, or a negative error. The first
// alarm attaches the compare's IRQ, which unmasks IRQ on the core.
int32_t alarm_at(uint64_t time_us, alarm_callback_t callback, void* context);

// alarm_at(now + delay_us).
int32_t alarm_in(uint64_t delay_us, alarm_callback_t callback, void* context);

// callback(context) every period_us from now on, until cancelled. Each
// deadline is the previous one plus the period, never the time a callback
// ran, so the alarm does not drift; deadlines missed by a long callback fire
// back to back.
int32_t alarm_every(uint64_t period_us, alarm_callback_t callback, void* context);

// Cancel an alarm: 0, or ALARM_ERROR_UNKNOWN (harmless) for one that has
// fired (once), was cancelled, or never existed.
int32_t alarm_cancel(int32_t id);

// Sleep with the core in WFI until the time has passed; other interrupts
// are handled meanwhile. With IRQ masked on the core the pending sources
// are dispatched from here instead. delay and delayMicroseconds
// (drivers/delay.h) remain busy polls.
void sleep_us(uint64_t us);
void sleep_ms(uint32_t ms);
void sleep_until_us(uint64_t time_us);

#ifdef __cplusplus
}
#endif
