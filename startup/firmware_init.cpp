#include "startup/bringup.h"
#include "startup/firmware.h"
#include "startup/mmu.h"
#include "startup/startup.h"

// Integer instructions only, like everything before enable_fpu: the VFP
// unit is off until the second step.
void firmware_init(void)
{
    bringup();
    enable_fpu();
    start_l1cache();
    start_mmu();  // last: the flat map, the data cache and branch prediction
}
