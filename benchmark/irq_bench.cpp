// The cost of an interrupt, for tools/irq_bench.py, which runs this image
// under the instruction clock with every instruction traced: from a compare
// match to the first instruction of a handler attached with irq_attach
// (compare 3) and of an alarm's callback (compare 1), and through the
// whole entry and return. Each is taken RUNS times; the tool reads the
// last, every one being the same.
#include <stdint.h>
#include <stdio.h>

#include "drivers/alarm.h"
#include "drivers/bcm2835.h"
#include "drivers/core.h"
#include "drivers/irq.h"
#include "drivers/mmio.h"

namespace {

namespace timer = bcm2835::systimer;

constexpr uint32_t RUNS = 3;
constexpr uint32_t AHEAD_US = 50;

volatile uint32_t taken;

}  // namespace

// The handlers the tool finds by name: as little as a handler can do, the
// compare's match flag cleared.
extern "C" [[gnu::noinline]] void irq_bench_handler(void*)
{
    mmio::write(timer::CS, timer::CS_M3);
}

extern "C" [[gnu::noinline]] void irq_bench_alarm(void*)
{
    taken = taken + 1;
}

int main()
{
    irq_attach(IRQ_SYSTEM_TIMER_3, irq_bench_handler, nullptr);
    for (uint32_t run = 0; run < RUNS; ++run) {
        mmio::write(timer::C3, mmio::read(timer::CLO) + AHEAD_US);
        core::wfi();
    }
    for (uint32_t run = 0; run < RUNS; ++run) {
        alarm_in(AHEAD_US, irq_bench_alarm, nullptr);
        sleep_us(2 * AHEAD_US);
    }
    printf("irq bench: %lu alarms\n", static_cast<unsigned long>(taken));
    return taken == RUNS ? 0 : 1;
}
