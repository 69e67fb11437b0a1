// Prints a timestamped line every half second from a repeating alarm while
// main sleeps, then the time main slept, from std::chrono::steady_clock.
//
// The alarm's callback runs in the IRQ handler: it formats its line into a
// buffer with snprintf and queues it on UART0's transmit ring, which the
// UART's interrupt empties; nothing in it waits. main sleeps in WFI the
// whole time, waking only for the interrupts.
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <thread>

#include "drivers/alarm.h"
#include "drivers/serial.h"
#include "drivers/timer.h"

namespace {
constexpr uint64_t PERIOD_US = 500'000;
constexpr uint32_t TICKS = 10;
constexpr uint32_t RING_BYTES = 1024;
constexpr uint64_t US_PER_S = 1'000'000;
constexpr size_t LINE_BYTES = 64;

volatile uint32_t ticks;
uint64_t start_us;

void tick(void*)
{
    const uint64_t now = get_systime() - start_us;
    char line[LINE_BYTES];
    const int n = snprintf(line, sizeof line, "tick %lu at %lu.%06lu s\n", static_cast<unsigned long>(ticks + 1),
                           static_cast<unsigned long>(now / US_PER_S), static_cast<unsigned long>(now % US_PER_S));
    for (int i = 0; i < n; ++i) uart0_irq_putc(static_cast<uint8_t>(line[i]));
    ticks = ticks + 1;
}
}  // namespace

int main()
{
    uart0_irq_begin(RING_BYTES, RING_BYTES);
    printf("ticks: %lu lines, one every %lu ms, while main sleeps\n", static_cast<unsigned long>(TICKS),
           static_cast<unsigned long>(PERIOD_US / 1000));
    const auto slept_from = std::chrono::steady_clock::now();
    start_us = get_systime();
    const int32_t id = alarm_every(PERIOD_US, tick, nullptr);
    while (ticks < TICKS) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    alarm_cancel(id);
    const auto slept = std::chrono::steady_clock::now() - slept_from;
    printf("main slept %lld ms\n",
           static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slept).count()));
    return 0;
}
