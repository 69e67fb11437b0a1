// What the C++ runtime (libstdc++, libgcc) and picolibc expect of a hosted
// program's start files and system, for firmware images built with
// lubench_add_firmware.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "drivers/rng.h"

namespace {
constexpr size_t GETENTROPY_MAX = 256;
}  // namespace

extern "C" {

// The handle __cxa_atexit files each static's destructor under: one image,
// one handle, never unloaded.
__attribute__((visibility("hidden"))) void* __dso_handle = &__dso_handle;

// The system calls shared with the benchmark (runtime/syscalls.cpp) set
// errno through newlib's __errno; here that is picolibc's errno.
int* __errno(void) { return &errno; }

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
