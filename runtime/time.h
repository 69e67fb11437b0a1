// Time in firmware images, from the system timer: a monotonic clock from
// boot and a real-time clock that starts at 0 at boot and can be set.
// runtime/time.cpp also gives the C library its hooks over these
// (gettimeofday, times, settimeofday, clock_gettime, clock_settime,
// nanosleep, usleep, sleep), so that time, clock, gettimeofday,
// std::chrono's clocks and std::this_thread::sleep_for count real time.
#pragma once

#include <stdint.h>
#include <time.h>

// The C library may name no monotonic clock unless the POSIX interfaces are
// asked for; this is the number picolibc and newlib give CLOCK_MONOTONIC.
#ifndef CLOCK_MONOTONIC
#define CLOCK_MONOTONIC ((clockid_t)4)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The POSIX clock calls, declared here too, as the C library declares them
// only when the POSIX interfaces are asked for.
int clock_gettime(clockid_t clock, struct timespec* ts);
int clock_settime(clockid_t clock, const struct timespec* ts);
int clock_getres(clockid_t clock, struct timespec* res);
int nanosleep(const struct timespec* request, struct timespec* remaining);

// Take the system timer's count as boot time: called by lubench_firmware_init.
void lubench_time_init(void);

// Microseconds since boot.
uint64_t time_monotonic_us(void);

// Microseconds of real time: since boot, plus what time_set_realtime_us set.
int64_t time_realtime_us(void);

// Real time is now us (negative times are allowed: before 1970).
void time_set_realtime_us(int64_t us);

#ifdef __cplusplus
}
#endif
