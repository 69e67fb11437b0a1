// The trace image: bring-up, then the driver calls that the emulator test
// follows access by access. No output of its own and no VFP unit: the
// debugger watches it, and it halts in _start's loop when done.
#include "startup/bringup.h"
#include "tests/image/driver_calls.h"

int main(void)
{
    bringup();
    driver_calls();
    return 0;
}
