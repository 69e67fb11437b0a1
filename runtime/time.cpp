// The clocks of firmware images, and the C library's time calls as a thin
// layer over them: picolibc calls gettimeofday and times by these names (for
// time, clock and std::chrono). The benchmark's images, on newlib, keep the
// fixed 10 s of runtime/syscalls.cpp's _gettimeofday and _times.
#include "runtime/time.h"

#include <errno.h>
#include <stdint.h>
#include <sys/time.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include "drivers/alarm.h"
#include "drivers/irq.h"
#include "drivers/timer.h"

namespace {

constexpr int64_t US_PER_S = 1'000'000;
constexpr int64_t NS_PER_US = 1000;
constexpr int64_t NS_PER_S = 1'000'000'000;
static_assert(US_PER_S % CLOCKS_PER_SEC == 0);
constexpr int64_t US_PER_TICK = US_PER_S / CLOCKS_PER_SEC;

uint64_t boot_us;
int64_t realtime_offset_us;  // real time minus time since boot

// Floor division: a negative time keeps a microsecond part in 0-999999.
int64_t whole_seconds(int64_t us) { return us >= 0 ? us / US_PER_S : -((-us + US_PER_S - 1) / US_PER_S); }

}  // namespace

void lubench_time_init(void) { boot_us = get_systime(); }

uint64_t time_monotonic_us(void) { return get_systime() - boot_us; }

int64_t time_realtime_us(void)
{
    const uint32_t state = irq_save();
    const int64_t offset = realtime_offset_us;
    irq_restore(state);
    return static_cast<int64_t>(time_monotonic_us()) + offset;
}

void time_set_realtime_us(int64_t us)
{
    const uint32_t state = irq_save();
    realtime_offset_us = us - static_cast<int64_t>(time_monotonic_us());
    irq_restore(state);
}

// The C library's hooks.

extern "C" int gettimeofday(struct timeval* tv, void* tz)
{
    if (tv) {
        const int64_t now = time_realtime_us();
        const int64_t s = whole_seconds(now);
        tv->tv_sec = s;
        tv->tv_usec = static_cast<suseconds_t>(now - s * US_PER_S);
    }
    if (tz) {
        auto* zone = static_cast<struct timezone*>(tz);
        zone->tz_minuteswest = 0;
        zone->tz_dsttime = 0;
    }
    return 0;
}

extern "C" int settimeofday(const struct timeval* tv, const struct timezone*)
{
    if (tv == nullptr || tv->tv_usec < 0 || tv->tv_usec >= US_PER_S) {
        errno = EINVAL;
        return -1;
    }
    time_set_realtime_us(static_cast<int64_t>(tv->tv_sec) * US_PER_S + tv->tv_usec);
    return 0;
}

// clock() and times(): the time since boot is all user time, in clock ticks.
extern "C" clock_t times(struct tms* t)
{
    const clock_t ticks = static_cast<clock_t>(time_monotonic_us() / US_PER_TICK);
    if (t) {
        t->tms_utime = ticks;
        t->tms_stime = 0;
        t->tms_cutime = 0;
        t->tms_cstime = 0;
    }
    return ticks;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts)
{
    int64_t us;
    if (clock == CLOCK_MONOTONIC)
        us = static_cast<int64_t>(time_monotonic_us());
    else if (clock == CLOCK_REALTIME)
        us = time_realtime_us();
    else {
        errno = EINVAL;
        return -1;
    }
    if (ts) {
        const int64_t s = whole_seconds(us);
        ts->tv_sec = s;
        ts->tv_nsec = static_cast<long>((us - s * US_PER_S) * NS_PER_US);
    }
    return 0;
}

extern "C" int clock_settime(clockid_t clock, const struct timespec* ts)
{
    if (clock != CLOCK_REALTIME || ts == nullptr || ts->tv_nsec < 0 || ts->tv_nsec >= NS_PER_S) {
        errno = EINVAL;
        return -1;
    }
    time_set_realtime_us(static_cast<int64_t>(ts->tv_sec) * US_PER_S + ts->tv_nsec / NS_PER_US);
    return 0;
}

extern "C" int clock_getres(clockid_t clock, struct timespec* res)
{
    if (clock != CLOCK_MONOTONIC && clock != CLOCK_REALTIME) {
        errno = EINVAL;
        return -1;
    }
    if (res) {
        res->tv_sec = 0;
        res->tv_nsec = NS_PER_US;
    }
    return 0;
}

// Sleeping: at least the time asked, rounded up to whole microseconds.
extern "C" int nanosleep(const struct timespec* req, struct timespec* rem)
{
    if (req == nullptr || req->tv_sec < 0 || req->tv_nsec < 0 || req->tv_nsec >= NS_PER_S) {
        errno = EINVAL;
        return -1;
    }
    sleep_us(static_cast<uint64_t>(req->tv_sec) * US_PER_S + (req->tv_nsec + NS_PER_US - 1) / NS_PER_US);
    if (rem) {
        rem->tv_sec = 0;
        rem->tv_nsec = 0;
    }
    return 0;
}

extern "C" int usleep(useconds_t us)
{
    sleep_us(us);
    return 0;
}

extern "C" unsigned sleep(unsigned seconds)
{
    sleep_us(static_cast<uint64_t>(seconds) * US_PER_S);
    return 0;
}

// One thread: nothing else to run.
extern "C" int sched_yield(void) { return 0; }
