// Every public header of the library, in a unit built with the project's
// strict flags, and a call through each kind of header.
#include <stdint.h>
#include <stdio.h>

#include "drivers/bcm2835.h"
#include "drivers/delay.h"
#include "drivers/gpio.h"
#include "drivers/i2c1.h"
#include "drivers/mmio.h"
#include "drivers/serial.h"
#include "drivers/spi0.h"
#include "drivers/timer.h"
#include "runtime/heap.h"
#include "runtime/syscalls.h"
#include "startup/bringup.h"
#include "startup/firmware.h"
#include "startup/startup.h"
#include "startup/vfp.h"

int main()
{
    const uint64_t now = get_systime();
    delay(1);
    VfpExceptionState vfp{};
    char text[96];
    const size_t n = lubench_describe_vfp_bounce(&vfp, text, sizeof text);
    printf("strict flags: level %ld bounce %u heap below %p elapsed %s\n",
           static_cast<long>(digitalRead(16)), static_cast<unsigned>(n),
           static_cast<void*>(__heap_limit), get_systime() > now ? "yes" : "no");
    return 0;
}
