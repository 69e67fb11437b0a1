#include "runtime/time.h"
#include "startup/firmware.h"
#include "startup/mmu.h"
#include "startup/startup.h"
#include "startup/vfp.h"

// Integer instructions only, like everything before enable_fpu: the VFP
// unit is off until the second step.
void firmware_init(void)
{
    // The board as its VideoCore reports it: the model's LED, UART0 from the
    // real UART clock; GPIO16 stays alone where it is not the LED.
    firmware_bringup();
    time_init();  // boot: the clocks' 0
    enable_fpu();
    enable_runfast();  // FZ, DN: the VFP11 never needs support code
    start_l1cache();
    start_mmu();  // last: the flat map, the data cache and branch prediction
}
