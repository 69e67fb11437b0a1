#include "startup/bringup.h"
#include "startup/firmware.h"
#include "startup/startup.h"
#include "startup/vfp.h"

// Integer instructions only, like everything before enable_fpu: the VFP
// unit is off until the second step.
void firmware_init(void)
{
    bringup();
    enable_fpu();
    enable_runfast();  // FZ, DN: the VFP11 never needs support code
    start_l1cache();
}
