// How runs end, as the runner tells them, one image per case (CASE chooses
// it at compile time): a reboot, a hang in an alarm's callback, a crash
// some calls below main, an uncaught throw, a plain echo, a timed sleep, a
// hang asleep in WFI, a crash in an alarm's callback.
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <thread>
#include <vector>

#include "drivers/alarm.h"
#include "drivers/timer.h"
#include "drivers/watchdog.h"

#define CASE_REBOOT 0
#define CASE_SPIN 1
#define CASE_NULL_WRITE 2
#define CASE_THROW_AT 3
#define CASE_ECHO 4
#define CASE_SLEEP_2S 5
#define CASE_ASLEEP 6
#define CASE_HANDLER_NULL_WRITE 7

extern "C" {
// Never returns: the core spins in the IRQ handler with interrupts masked.
[[gnu::noinline]] void spin_in_callback(void*)
{
    for (;;) asm volatile("");
}

// A null pointer the optimiser cannot see, and a store through it. The
// empty asm after each call keeps it a call, not a tail branch, so that
// every caller has a frame of its own in the chain.
[[gnu::noinline]] void write_null(int value)
{
    int* p;
    asm volatile("mov %0, #0" : "=r"(p));
    *static_cast<volatile int*>(p) = value;
    asm volatile("");
}

[[gnu::noinline]] void store_reading(int value)
{
    write_null(value + 1);
    asm volatile("");
}
}

// An alarm's callback that crashes two calls down, in the IRQ handler.
extern "C" [[gnu::noinline]] void write_in_callback(void*)
{
    store_reading(1);
    asm volatile("");
}

[[gnu::noinline]] int pick_reading(std::vector<int>& readings, int index)
{
    const int value = readings.at(index);
    asm volatile("");
    return value;
}

int main()
{
#if CASE == CASE_REBOOT
    printf("rebooting\n");
    board_reboot();
#elif CASE == CASE_SPIN
    printf("spinning in an alarm\n");
    alarm_in(1000, spin_in_callback, nullptr);
    for (;;) sleep_ms(100);
#elif CASE == CASE_NULL_WRITE
    printf("storing\n");
    store_reading(41);
#elif CASE == CASE_THROW_AT
    std::vector<int> readings{1, 2, 3};
    printf("reading %d\n", pick_reading(readings, 7));
#elif CASE == CASE_ECHO
    // Each line typed, upper case, until the input ends.
    char line[80];
    while (fgets(line, sizeof line, stdin)) {
        for (char* c = line; *c; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        printf("echo: %s", line);
    }
#elif CASE == CASE_ASLEEP
    printf("asleep for ever\n");
    for (;;) sleep_ms(1000);
#elif CASE == CASE_HANDLER_NULL_WRITE
    printf("crashing in an alarm\n");
    alarm_in(1000, write_in_callback, nullptr);
    for (;;) sleep_ms(100);
#elif CASE == CASE_SLEEP_2S
    const uint64_t t0 = get_systime();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    printf("slept %lld us\n", static_cast<long long>(get_systime() - t0));
#endif
    return 0;
}
