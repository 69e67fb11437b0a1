// What the C++ runtime (libstdc++, libgcc) and picolibc expect of a hosted
// program's start files and system, for firmware images built with
// lubench_add_firmware.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/time.h>
#include <sys/times.h>

#include "drivers/rng.h"

namespace {
constexpr time_t FIXED_SECONDS = 10;  // the board has no wall clock
constexpr clock_t FIXED_TICKS = 10;
constexpr size_t GETENTROPY_MAX = 256;
}  // namespace

extern "C" {

// The handle __cxa_atexit files each static's destructor under: one image,
// one handle, never unloaded.
__attribute__((visibility("hidden"))) void* __dso_handle = &__dso_handle;

// The system calls shared with the benchmark (runtime/syscalls.cpp) set
// errno through newlib's __errno; here that is picolibc's errno.
int* __errno(void) { return &errno; }

// picolibc calls these by their POSIX names (time, clock, std::chrono):
// a fixed time of 10 s, as the benchmark's _gettimeofday and _times give.
// Weak, so that an image with a clock of its own replaces them.
__attribute__((weak)) int gettimeofday(struct timeval* tv, void* tz)
{
    if (tv) {
        tv->tv_sec = FIXED_SECONDS;
        tv->tv_usec = 0;
    }
    if (tz) {
        auto* zone = static_cast<struct timezone*>(tz);
        zone->tz_minuteswest = 0;
        zone->tz_dsttime = 0;
    }
    return 0;
}

__attribute__((weak)) clock_t times(struct tms* t)
{
    if (t) {
        t->tms_utime = FIXED_TICKS;
        t->tms_stime = 0;
        t->tms_cutime = 0;
        t->tms_cstime = 0;
    }
    return FIXED_TICKS;
}

// Entropy from the hardware random number generator (drivers/rng.h), for
// std::random_device and arc4random. At most 256 bytes a call, as POSIX
// says; a generator that delivers nothing fails with EIO, after the
// driver's bounded wait, never hanging.
int getentropy(void* buffer, size_t length)
{
    if (length > GETENTROPY_MAX) {
        errno = EIO;
        return -1;
    }
    if (length > 0 && buffer == nullptr) {
        errno = EFAULT;
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        uint32_t word;
        if (rng_read(&word, 1) != 1) {
            errno = EIO;
            return -1;
        }
        const size_t n = length < sizeof word ? length : sizeof word;
        memcpy(out, &word, n);
        out += n;
        length -= n;
    }
    return 0;
}
}
