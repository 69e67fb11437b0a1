// The cost of an interrupt, for tools/irq_bench.py, which runs this image
// under the instruction clock with every instruction traced: from a compare
// match to the first instruction of a handler attached with irq_attach
// (compare 3) and of an alarm's callback (compare 1), and through the
// whole entry and return. Each is taken RUNS times; the tool reads the
// last, every one being the same. Then, with FIQ unmasked, the library's
// longest critical sections, each between two calls of irq_bench_step: the
// tool counts the instructions that run with FIQ masked in each, the time
// an FIQ may have to wait.
#include <stdint.h>
#include <stdio.h>

#include "drivers/alarm.h"
#include "drivers/bcm2835.h"
#include "drivers/core.h"
#include "drivers/gpio.h"
#include "drivers/irq.h"
#include "drivers/irq_queue.h"
#include "drivers/mmio.h"
#include "drivers/serial.h"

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

// The start of step n of the critical sections (tools/irq_bench.py lists
// their names in this order; the last marks their end).
extern "C" [[gnu::noinline]] void irq_bench_step(uint32_t n)
{
    asm volatile("" : : "r"(n));
}

namespace {

constexpr uint64_t FAR_US = 10'000'000;  // alarms that never come due here
irq_queue<uint32_t, 4> queue;

void never(void*) {}
void fiq_never() {}
void edge(void*, int32_t) {}
void produce(void*) { queue.push(1); }

// Each call the library makes in a critical section of its own, at its
// longest: a walk of a full alarm queue, a new head set on the compare, a
// wait for an item.
void critical_sections()
{
    // FIQ on a source that stays quiet (the ARM timer is not started):
    // unmasked from here on, so that every masked instruction counts.
    fiq_attach(IRQ_ARM_TIMER, fiq_never);
    uint32_t step = 0;
    irq_bench_step(step++);
    const int32_t head = alarm_in(FAR_US, never, nullptr);  // the new head on the compare
    irq_bench_step(step++);
    for (int32_t i = 2; i < ALARM_SLOTS; ++i) alarm_in(FAR_US + static_cast<uint64_t>(i), never, nullptr);
    irq_bench_step(step++);
    const int32_t last = alarm_in(2 * FAR_US, never, nullptr);  // behind the 63 others
    irq_bench_step(step++);
    alarm_cancel(last);  // found at the end of 64
    irq_bench_step(step++);
    alarm_cancel(head);  // the next head on the compare
    irq_bench_step(step++);
    irq_attach(IRQ_SYSTEM_TIMER_3, irq_bench_handler, nullptr);
    irq_bench_step(step++);
    gpio_on_edge(30, GPIO_EDGE_RISING, edge, nullptr);
    irq_bench_step(step++);
    uart0_irq_begin(64, 64);
    irq_bench_step(step++);
    uart0_irq_putc('.');
    irq_bench_step(step++);
    alarm_in(20, produce, nullptr);  // the new head, before 62
    irq_bench_step(step++);
    queue.pop();  // asleep until the alarm pushes
    irq_bench_step(step++);
    uart0_irq_putc('\n');
    gpio_on_edge(30, GPIO_EDGE_NONE, edge, nullptr);
    fiq_detach();
}

}  // namespace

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
    critical_sections();
    printf("irq bench: %lu alarms\n", static_cast<unsigned long>(taken));
    return taken == RUNS ? 0 : 1;
}
