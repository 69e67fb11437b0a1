#include "runtime/time.h"
#include "startup/firmware.h"
#include "startup/mmu.h"
#include "startup/startup.h"
#include "startup/vfp.h"

// Defined by an image of lubench_add_firmware's IEEE_SUBNORMALS option:
// FPSCR stays as reset, full compliance, subnormals kept.
extern "C" char __lubench_ieee_subnormals[] __attribute__((weak));

// Integer instructions only, like everything before enable_fpu: the VFP
// unit is off until the second step.
void lubench_firmware_init(void)
{
    // The board as its VideoCore reports it: the model's LED, UART0 from the
    // real UART clock; GPIO16 stays alone where it is not the LED.
    lubench_firmware_bringup();
    lubench_time_init();  // boot: the clocks' 0
    enable_fpu();
    // FZ, DN: the VFP11 never needs support code. Without, a board hands
    // subnormal operands and results to the support code the option links
    // (startup/vfp_support.cpp), at some hundred instructions each; the
    // emulator computes them in full.
    if (!__lubench_ieee_subnormals) enable_runfast();
    start_l1cache();
    lubench_start_mmu();  // last: the flat map, the data cache and branch prediction
}
