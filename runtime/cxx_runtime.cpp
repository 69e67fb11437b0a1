// What the C++ runtime (libstdc++, libgcc) and newlib expect of a hosted
// program's start files and system, for firmware images built with
// lubench_add_firmware.
#include <errno.h>
#include <stddef.h>

extern "C" {

// The handle __cxa_atexit files each static's destructor under: one image,
// one handle, never unloaded.
__attribute__((visibility("hidden"))) void* __dso_handle = &__dso_handle;

// No entropy source on the board: every request fails with ENOSYS, so
// std::random_device and arc4random cannot seed from it.
int getentropy(void*, size_t)
{
    errno = ENOSYS;
    return -1;
}
}
