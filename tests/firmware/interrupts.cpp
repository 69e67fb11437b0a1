// Interrupts, alarms, time and sleep in a firmware image, one image per case
// (CASE chooses it at compile time). Each prints what it measured; the
// passing cases return 0 only if every check held, and the emulator test
// (tests/emu/interrupt_test.py) reads their lines and compares runs.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "drivers/alarm.h"
#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "drivers/irq.h"
#include "drivers/irq_queue.h"
#include "drivers/mmio.h"
#include "drivers/serial.h"
#include "drivers/timer.h"
#include "runtime/line_input.h"
#include "runtime/time.h"

#define CASE_TICKS 0
#define CASE_ALARMS 1
#define CASE_VFP 2
#define CASE_HANDLER_FAULT 3
#define CASE_HANDLER_PANIC 4
#define CASE_UNATTACHED 5
#define CASE_SLEEP 6
#define CASE_TYPED 7
#define CASE_FIQ 8
#define CASE_HALT_QUEUED 9
#define CASE_DETACH_PENDING 10
#define CASE_GPIO_GROUPS 11
#define CASE_PANIC_AFTER_HANDLER 12
#define CASE_QUEUE 13
#define CASE_VFP_ENTRY 14
#define CASE_HANDLER_RECURSION 15
#define CASE_ATTACH_IN_SECTION 16
#define CASE_FIQ_SETS_ALARM 17

namespace {

namespace timer = bcm2835::systimer;

int failures = 0;

void expect(bool ok, const char* what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

uint32_t clo() { return mmio::read(timer::CLO); }

#if CASE == CASE_TICKS
// 100 ticks of a 1 ms alarm_every, each stamped with CLO on entry.
constexpr uint32_t TICKS = 100;
constexpr uint64_t PERIOD_US = 1000;
volatile uint32_t stamps[TICKS];
volatile uint32_t ticks;

constexpr uint32_t BUSY_STEPS = 3000;  // about 15 us: a callback that takes time

void tick(void*)
{
    if (ticks < TICKS) stamps[ticks] = clo();
    ticks = ticks + 1;
    // A repeat counted from the callback's end would drift by this much.
    for (volatile uint32_t i = 0; i < BUSY_STEPS;) i = i + 1;
}

int run()
{
    const uint64_t before = get_systime();
    const int32_t id = alarm_every(PERIOD_US, tick, nullptr);
    const uint64_t after = get_systime();
    while (ticks < TICKS) sleep_ms(1);
    alarm_cancel(id);
    // The first deadline is the time of the call plus the period; every
    // later one a whole number of periods after it.
    const uint32_t first = stamps[0];
    bool on_deadlines = first >= static_cast<uint32_t>(before + PERIOD_US) &&
                        first <= static_cast<uint32_t>(after + PERIOD_US);
    for (uint32_t i = 0; i < TICKS; ++i) {
        const uint32_t offset = stamps[i] - first;
        printf("tick %lu: +%lu us\n", static_cast<unsigned long>(i), static_cast<unsigned long>(offset));
        on_deadlines = on_deadlines && offset == i * PERIOD_US;
    }
    expect(on_deadlines, "each tick in the microsecond of its deadline, no drift");
    expect(alarm_cancel(id) == ALARM_ERROR_UNKNOWN, "a cancelled id is unknown");
    return failures;
}
#endif

#if CASE == CASE_ALARMS
struct Firing {
    volatile uint32_t count;
    volatile uint32_t at;
    volatile uint32_t order;
};
volatile uint32_t fired_so_far;

void fire(void* context)
{
    auto* f = static_cast<Firing*>(context);
    f->at = clo();
    f->order = fired_so_far;
    fired_so_far = fired_so_far + 1;
    f->count = f->count + 1;
}

int run()
{
    // A deadline already past.
    Firing past{};
    const uint32_t set_at = clo();
    const int32_t past_id = alarm_at(get_systime() - 5, fire, &past);
    sleep_us(50);
    printf("past deadline: fired %lu after %lu us\n", static_cast<unsigned long>(past.count),
           static_cast<unsigned long>(past.at - set_at));
    expect(past_id >= 0 && past.count == 1 && past.at - set_at <= 3, "a past deadline fires at once");
    expect(alarm_cancel(past_id) == ALARM_ERROR_UNKNOWN, "cancelling a fired alarm is a harmless error");

    // Two alarms on one deadline, and one cancelled between them.
    Firing a{}, b{}, cancelled{};
    const uint64_t deadline = get_systime() + 2000;
    const int32_t ida = alarm_at(deadline, fire, &a);
    const int32_t idc = alarm_at(deadline - 500, fire, &cancelled);
    const int32_t idb = alarm_at(deadline, fire, &b);
    expect(ida >= 0 && idb >= 0 && idc >= 0 && ida != idb && idb != idc, "three ids");
    expect(alarm_cancel(idc) == 0, "cancelling a waiting alarm");
    sleep_until_us(deadline + 3000);
    printf("same deadline: a %lu at %+ld, b %lu at %+ld; cancelled %lu\n", static_cast<unsigned long>(a.count),
           static_cast<long>(a.at - static_cast<uint32_t>(deadline)), static_cast<unsigned long>(b.count),
           static_cast<long>(b.at - static_cast<uint32_t>(deadline)), static_cast<unsigned long>(cancelled.count));
    expect(a.count == 1 && b.count == 1 && a.at == static_cast<uint32_t>(deadline) &&
               b.at == static_cast<uint32_t>(deadline) && a.order < b.order,
           "two alarms on one deadline both fire on it, in the order set");
    expect(cancelled.count == 0, "a cancelled alarm never fires");
    expect(alarm_cancel(idc) == ALARM_ERROR_UNKNOWN && alarm_cancel(-1) == ALARM_ERROR_UNKNOWN &&
               alarm_cancel(0x3fffffff) == ALARM_ERROR_UNKNOWN,
           "unknown ids are refused");
    expect(alarm_at(0, nullptr, nullptr) == ALARM_ERROR_ARGUMENT &&
               alarm_every(0, fire, &a) == ALARM_ERROR_ARGUMENT,
           "a null callback or a period of 0 is refused");
    // The queue is full at ALARM_SLOTS and empties again.
    Firing many{};
    int32_t given = 0;
    while (alarm_in(1'000'000, fire, &many) >= 0) ++given;
    printf("queue: %ld alarms at once\n", static_cast<long>(given));
    expect(given == ALARM_SLOTS && alarm_in(1, fire, &many) == ALARM_ERROR_FULL, "ALARM_SLOTS alarms, then full");
    sleep_ms(1001);
    expect(many.count == ALARM_SLOTS, "each of them fired");
    return failures;
}
#endif

#if CASE == CASE_VFP || CASE == CASE_FIQ
// main's floating-point loop, plain and while a handler (IRQ or FIQ) does
// arithmetic of its own, sets FPSCR's rounding to toward-zero and leaves
// d0-d7 spoilt.
constexpr uint32_t STEPS = 200000;
volatile uint32_t handler_runs;
volatile double handler_sink;

[[gnu::noipa]] double main_loop()
{
    double x = 0.5, y = 1.25, s = 0.0;
    for (uint32_t i = 0; i < STEPS; ++i) {
        x = x * 1.0000001 + 1e-9 / (1.0 + y);
        y = y * 0.9999999 + x / 3.0;
        s += x * y - s / 7.0;
    }
    return s + x + y;
}

void spoil_floating_point()
{
    double v = handler_runs * 0.1;
    for (int i = 0; i < 8; ++i) v = v * 1.5 + 1.0 / (v + 3.0);
    handler_sink = v;
    // Round toward zero from here on, in this handler's FPSCR.
    uint32_t fpscr;
    asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
    asm volatile("vmsr fpscr, %0" : : "r"(fpscr | (3u << 22)));
    asm volatile("vmov d0, %0, %0\n\tvmov.f64 d1, d0\n\tvmov.f64 d2, d0\n\tvmov.f64 d3, d0\n\t"
                 "vmov.f64 d4, d0\n\tvmov.f64 d5, d0\n\tvmov.f64 d6, d0\n\tvmov.f64 d7, d0"
                 : : "r"(0x7ff80001u) : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7");
    handler_runs = handler_runs + 1;
}

uint64_t bits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}
#endif

#if CASE == CASE_VFP
void busy_handler(void*) { spoil_floating_point(); }

int run()
{
    const double plain = main_loop();
    const int32_t id = alarm_every(13, busy_handler, nullptr);
    const double interrupted = main_loop();
    alarm_cancel(id);
    const uint64_t a = bits(plain), b = bits(interrupted);
    printf("plain %016llx, interrupted %016llx, %lu handler runs\n", static_cast<unsigned long long>(a),
           static_cast<unsigned long long>(b), static_cast<unsigned long>(handler_runs));
    expect(handler_runs > 100, "the handler interrupted the loop");
    expect(a == b, "main's result is bit for bit the uninterrupted one");
    return failures;
}
#endif

#if CASE == CASE_HANDLER_RECURSION
// An alarm callback recursing without end: its frames run down the IRQ
// stack into the guard page below it.
[[gnu::noipa]] uint32_t deeper(uint32_t n)
{
    volatile uint32_t frame[16];
    frame[n % 16] = n;
    return deeper(n + 1) + frame[0];
}

void runaway(void*) { deeper(0); }

int run()
{
    printf("a handler about to recurse\n");
    alarm_in(100, runaway, nullptr);
    sleep_ms(10);
    printf("not reached\n");
    return 1;
}
#endif

#if CASE == CASE_HANDLER_FAULT || CASE == CASE_HANDLER_PANIC
void faulty(void*)
{
#if CASE == CASE_HANDLER_FAULT
    uint32_t* p;
    asm volatile("mov %0, #0" : "=r"(p));  // a null pointer the compiler cannot see
    *p = 1;
#else
    abort();
#endif
}

int run()
{
    uart0_irq_begin(1024, 1024);
    printf("a handler about to fail\n");
    alarm_in(100, faulty, nullptr);
    sleep_ms(10);
    printf("not reached\n");
    return 1;
}
#endif

#if CASE == CASE_UNATTACHED
void nothing(void*) {}

int run()
{
    // Compare 3 enabled by hand, no handler for it; compare 1's alarms
    // unmask IRQ.
    irq_attach(IRQ_SYSTEM_TIMER_1, nothing, nullptr);
    mmio::write(timer::CS, timer::CS_M3);
    mmio::write(timer::C3, clo() + 100);
    mmio::write(bcm2835::irq::ENABLE_IRQS_1, 1u << IRQ_SYSTEM_TIMER_3);
    printf("compare 3 enabled with no handler\n");
    for (;;) asm volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0));
}
#endif

#if CASE == CASE_SLEEP
using std::chrono::steady_clock;
using std::chrono::system_clock;

int64_t us_since(steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - t).count();
}

volatile uint32_t masked_ticks;
void count_tick(void*) { masked_ticks = masked_ticks + 1; }

int64_t monotonic_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

int run()
{
    // The clocks count from boot, not from the system timer's 0: the
    // timer ran before the core started (on a board, the VideoCore's
    // seconds), so at main it is ahead of the monotonic clock.
    const int64_t at_main = monotonic_us();
    const uint64_t timer_at_main = get_systime();
    printf("at main: monotonic clock %lld us, system timer %llu us\n", static_cast<long long>(at_main),
           static_cast<unsigned long long>(timer_at_main));
    expect(at_main >= 0 && static_cast<uint64_t>(at_main) < timer_at_main, "the clocks count from boot");

    const time_t t0 = time(nullptr);
    const clock_t c0 = clock();
    auto s0 = steady_clock::now();
    sleep_ms(10000);
    const int64_t slept = us_since(s0);
    printf("sleep_ms(10000): %lld us; time %+ld s, clock %+ld ticks\n", static_cast<long long>(slept),
           static_cast<long>(time(nullptr) - t0), static_cast<long>(clock() - c0));
    expect(slept >= 10'000'000 && slept < 10'100'000, "steady_clock advanced by 10 s");
    expect(time(nullptr) - t0 >= 10 && clock() - c0 >= 10 * CLOCKS_PER_SEC, "time and clock advanced by 10 s");
    tms t1;
    const clock_t c1 = clock();
    const clock_t ticks = times(&t1);
    expect(c1 - c0 < 11 * CLOCKS_PER_SEC && ticks - c0 < 11 * CLOCKS_PER_SEC && t1.tms_utime == ticks,
           "clock and times count CLOCKS_PER_SEC ticks a second, no more");

    s0 = steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const int64_t sleep_for = us_since(s0);
    s0 = steady_clock::now();
    std::this_thread::sleep_until(steady_clock::now() + std::chrono::milliseconds(30));
    const int64_t sleep_until = us_since(s0);
    s0 = steady_clock::now();
    usleep(20000);
    const int64_t usleep_us = us_since(s0);
    timespec ts0, ts1;
    clock_gettime(CLOCK_MONOTONIC, &ts0);
    const timespec request = {1, 500'000'000};
    nanosleep(&request, nullptr);
    clock_gettime(CLOCK_MONOTONIC, &ts1);
    const int64_t nano = (ts1.tv_sec - ts0.tv_sec) * 1'000'000 + (ts1.tv_nsec - ts0.tv_nsec) / 1000;
    // At least the time asked: one nanosecond is a whole microsecond.
    const timespec one_ns = {0, 1};
    constexpr int NAPS = 100;
    const int64_t naps_from = monotonic_us();
    for (int i = 0; i < NAPS; ++i) nanosleep(&one_ns, nullptr);
    const int64_t naps = monotonic_us() - naps_from;
    s0 = steady_clock::now();
    sleep(1);
    const int64_t sleep_s = us_since(s0);
    printf("sleep_for %lld, sleep_until %lld, usleep %lld, nanosleep %lld, sleep %lld us\n",
           static_cast<long long>(sleep_for), static_cast<long long>(sleep_until),
           static_cast<long long>(usleep_us), static_cast<long long>(nano), static_cast<long long>(sleep_s));
    expect(sleep_for >= 250'000 && sleep_for < 260'000, "std::this_thread::sleep_for sleeps");
    expect(sleep_until >= 30'000 && sleep_until < 40'000, "std::this_thread::sleep_until sleeps");
    expect(usleep_us >= 20'000 && usleep_us < 30'000, "usleep sleeps");
    expect(nano >= 1'500'000 && nano < 1'510'000, "nanosleep sleeps, CLOCK_MONOTONIC follows");
    expect(sleep_s >= 1'000'000 && sleep_s < 1'010'000, "sleep sleeps");
    printf("%d x nanosleep({0, 1}): %lld us\n", NAPS, static_cast<long long>(naps));
    expect(naps >= NAPS, "nanosleep rounds a nanosecond up to a microsecond");

    // Real time from 0 at boot, then set.
    timeval tv;
    gettimeofday(&tv, nullptr);
    expect(tv.tv_sec >= 12 && tv.tv_sec < 20, "real time counts from boot");
    const timeval set = {1'700'000'000, 250'000};
    expect(settimeofday(&set, nullptr) == 0, "settimeofday");
    gettimeofday(&tv, nullptr);
    const int64_t system_s =
        std::chrono::duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
    timespec real;
    clock_gettime(CLOCK_REALTIME, &real);
    printf("after settimeofday: %lld.%06ld, system_clock %lld s\n", static_cast<long long>(tv.tv_sec),
           static_cast<long>(tv.tv_usec), static_cast<long long>(system_s));
    expect(tv.tv_sec == set.tv_sec && tv.tv_usec >= set.tv_usec && system_s == set.tv_sec &&
               real.tv_sec == set.tv_sec && time(nullptr) == set.tv_sec,
           "gettimeofday, system_clock, CLOCK_REALTIME and time follow it");
    // Before 1970: the seconds round down, the fraction stays positive.
    const timeval before_1970 = {-2, 500'000};
    expect(settimeofday(&before_1970, nullptr) == 0, "settimeofday before 1970");
    gettimeofday(&tv, nullptr);
    clock_gettime(CLOCK_REALTIME, &real);
    printf("before 1970: %lld.%06ld, CLOCK_REALTIME %lld.%09ld\n", static_cast<long long>(tv.tv_sec),
           static_cast<long>(tv.tv_usec), static_cast<long long>(real.tv_sec), real.tv_nsec);
    expect(tv.tv_sec == -2 && tv.tv_usec >= 500'000 && tv.tv_usec < 600'000 && real.tv_sec == -2 &&
               real.tv_nsec >= 500'000'000 && real.tv_nsec < 600'000'000 && time(nullptr) == -2,
           "real time before 1970: whole seconds rounded down");
    const timespec later = {2'000'000'000, 0};
    expect(clock_settime(CLOCK_REALTIME, &later) == 0 && time(nullptr) == later.tv_sec, "clock_settime");
    expect(clock_settime(CLOCK_MONOTONIC, &later) == -1, "the monotonic clock cannot be set");

    // Sleeping with IRQ masked on the core: WFI still wakes, and the
    // alarms are served from the sleep.
    const int32_t id = alarm_every(1000, count_tick, nullptr);
    const uint32_t state = irq_save();
    s0 = steady_clock::now();
    sleep_ms(20);
    const int64_t masked = us_since(s0);
    irq_restore(state);
    alarm_cancel(id);
    printf("masked: slept %lld us, %lu ticks\n", static_cast<long long>(masked),
           static_cast<unsigned long>(masked_ticks));
    expect(masked >= 20'000 && masked < 21'000 && masked_ticks >= 19, "sleep with IRQ masked");
    return failures;
}
#endif

#if CASE == CASE_TYPED
// The input file: 4096 bytes of lines, each "line NNN: " then letters up to
// 32 bytes with its line feed, then "42\n" for scanf.
constexpr uint32_t TYPED = 4096;
constexpr uint32_t LINE = 32;
char received[TYPED];

void expected_line(uint32_t n, char* line)
{
    snprintf(line, LINE + 1, "line %03lu: ", static_cast<unsigned long>(n));
    for (uint32_t i = strlen(line); i < LINE - 1; ++i) line[i] = static_cast<char>('a' + (n + i) % 26);
    line[LINE - 1] = '\n';
}

int run()
{
    setInputEcho(0);
    expect(uart0_irq_begin(0, 64) == -1 && uart0_irq_begin(64, UART0_RING_MAX + 1) == -1, "bad ring sizes");
    expect(uart0_irq_begin(2 * TYPED, 256) == 0, "uart0_irq_begin");
    printf("type %lu bytes\n", static_cast<unsigned long>(TYPED));
    uint32_t got = 0;
    for (uint32_t naps = 0; got < TYPED && naps < 100; ++naps) {
        sleep_ms(200);  // main busy: the bytes wait in the ring
        while (got < TYPED && uart0_irq_available() > 0) received[got++] = static_cast<char>(uart0_irq_getc());
    }
    bool in_order = got == TYPED;
    for (uint32_t n = 0; in_order && n < TYPED / LINE; ++n) {
        char line[LINE + 1];
        expected_line(n, line);
        in_order = memcmp(received + n * LINE, line, LINE) == 0;
        if (!in_order) printf("line %lu differs: %.32s", static_cast<unsigned long>(n), received + n * LINE);
    }
    printf("received %lu bytes, %lu lost\n", static_cast<unsigned long>(got),
           static_cast<unsigned long>(uart0_rx_overruns()));
    expect(in_order && uart0_rx_overruns() == 0, "4 KiB typed arrive whole and in order");
    int value = 0;
    expect(scanf("%d", &value) == 1 && value == 42, "standard input reads the ring");
    return failures;
}
#endif

#if CASE == CASE_FIQ
// Compare 3 on FIQ: its handler runs in FIQ mode, main's registers and
// floating point untouched; the source's IRQ stays off. Then FIQs every
// few microseconds land all over main's loops, each returning to the very
// instruction it interrupted, with main's FPSCR and d0-d7 back.
volatile uint32_t fiq_runs;
volatile uint32_t fiq_mode;
volatile uint32_t fiq_at;
volatile uint32_t fiq_every_us;  // while not 0, each FIQ sets the next match

void no_irq(void*) {}

}  // namespace

// The obvious name for it, global: the library takes no name a program
// would pick.
void fiq_handler()
{
    mmio::write(timer::CS, timer::CS_M3);
    uint32_t psr;
    asm volatile("mrs %0, cpsr" : "=r"(psr));
    fiq_mode = psr & 0x1F;
    fiq_at = clo();
    fiq_runs = fiq_runs + 1;
    if (fiq_every_us != 0) {
        mmio::write(timer::C3, fiq_at + fiq_every_us);
        spoil_floating_point();
    }
}

// Integer work whose result any skipped or repeated instruction changes.
constexpr uint32_t INTEGER_STEPS = 300000;

[[gnu::noipa]] uint32_t integer_loop()
{
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < INTEGER_STEPS; ++i) {
        h = (h ^ i) * 16777619u;
        h += h >> 7;
    }
    return h;
}

namespace {

int run()
{
    expect(fiq_attach(72, fiq_handler) == IRQ_ERROR_ARGUMENT && fiq_attach(96, fiq_handler) == IRQ_ERROR_ARGUMENT,
           "sources above 71 are refused");
    expect(fiq_attach(IRQ_SYSTEM_TIMER_3, fiq_handler) == 0, "fiq_attach");
    expect(irq_attach(IRQ_SYSTEM_TIMER_3, no_irq, nullptr) == IRQ_ERROR_BUSY,
           "the source is refused as an IRQ");
    double x = 1.0;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t due = clo() + 200;
        mmio::write(timer::C3, due);
        sleep_us(400);
        x = x * 1.5 + 0.25;
        printf("fiq %lu: mode %#lx, at %+ld us\n", static_cast<unsigned long>(fiq_runs),
               static_cast<unsigned long>(fiq_mode), static_cast<long>(fiq_at - due));
    }
    expect(fiq_runs == 3 && fiq_mode == 0x11 && fiq_at >= clo() - 400, "each match ran the handler in FIQ mode");
    expect(x == ((1.0 * 1.5 + 0.25) * 1.5 + 0.25) * 1.5 + 0.25, "main's floating point untouched");

    const uint32_t integer_plain = integer_loop();
    const uint64_t float_plain = bits(main_loop());
    fiq_every_us = 13;
    mmio::write(timer::C3, clo() + fiq_every_us);
    const uint32_t before = fiq_runs;
    const uint32_t integer_interrupted = integer_loop();
    const uint32_t during_integer = fiq_runs - before;
    const uint64_t float_interrupted = bits(main_loop());
    fiq_every_us = 0;
    const uint32_t during_float = fiq_runs - before - during_integer;
    sleep_us(100);  // the last match set
    printf("integer loop: plain %08lx, interrupted %08lx, %lu FIQs\n", static_cast<unsigned long>(integer_plain),
           static_cast<unsigned long>(integer_interrupted), static_cast<unsigned long>(during_integer));
    printf("floating-point loop: plain %016llx, interrupted %016llx, %lu FIQs\n",
           static_cast<unsigned long long>(float_plain), static_cast<unsigned long long>(float_interrupted),
           static_cast<unsigned long>(during_float));
    expect(during_integer > 100 && during_float > 100, "FIQs landed all over both loops");
    expect(integer_interrupted == integer_plain, "each FIQ returns to the instruction it interrupted");
    expect(float_interrupted == float_plain, "main's result is bit for bit the uninterrupted one under FIQs");
    expect(fiq_detach() == 0 && fiq_detach() == IRQ_ERROR_NOT_ATTACHED, "fiq_detach");
    return failures;
}
#endif

#if CASE == CASE_HALT_QUEUED
// main returns with an alarm 2 ms ahead and a repeating one: both come due
// after the end, while the core halts.
void late(void*) { uart0_putc('!'); }

int run()
{
    printf("main returns with alarms queued\n");
    alarm_in(2000, late, nullptr);
    alarm_every(3000, late, nullptr);
    return 0;
}
#endif

#if CASE == CASE_DETACH_PENDING
// Compares 1 and 3 match while IRQ is masked, so one IRQ finds both
// pending; compare 3's handler (served first, the higher source) detaches
// compare 1's, which must then not run, nor anything in its emptied slot.
volatile uint32_t ran_1, ran_3;

void compare_1(void*)
{
    mmio::write(timer::CS, timer::CS_M1);
    ran_1 = ran_1 + 1;
}

void compare_3(void*)
{
    mmio::write(timer::CS, timer::CS_M3);
    ran_3 = ran_3 + 1;
    irq_detach(IRQ_SYSTEM_TIMER_1);
}

int run()
{
    mmio::write(timer::CS, timer::CS_M1 | timer::CS_M3);
    irq_attach(IRQ_SYSTEM_TIMER_1, compare_1, nullptr);
    irq_attach(IRQ_SYSTEM_TIMER_3, compare_3, nullptr);
    const uint32_t state = irq_save();
    const uint32_t at = clo() + 100;
    mmio::write(timer::C1, at);
    mmio::write(timer::C3, at);
    while ((mmio::read(timer::CS) & (timer::CS_M1 | timer::CS_M3)) != (timer::CS_M1 | timer::CS_M3)) {
    }
    irq_restore(state);  // IRQ in: both pending
    expect(ran_3 == 1 && ran_1 == 0, "compare 3's handler detached pending compare 1: it did not run");
    mmio::write(timer::CS, timer::CS_M1);
    return failures;
}
#endif

#if CASE == CASE_PANIC_AFTER_HANDLER
// A handler ran and returned; then main fails: its report says nothing of
// an interrupt handler.
volatile uint32_t handled;

void once(void*) { handled = 1; }

int run()
{
    alarm_in(100, once, nullptr);
    sleep_ms(1);
    printf("a handler ran: %lu\n", static_cast<unsigned long>(handled));
    abort();
}
#endif

#if CASE == CASE_QUEUE
// A 100 us alarm pushes 0, 1, 2, ... into a queue of 8; main pops 2,000
// items, sleeping while it is empty: each in order, none dropped.
constexpr uint32_t ITEMS = 2000;
irq_queue<uint32_t, 8> queue;
volatile uint32_t pushed;
volatile uint32_t dropped;

void produce(void*)
{
    if (pushed == ITEMS) return;
    const uint32_t item = pushed;
    if (queue.push(item))
        pushed = pushed + 1;
    else
        dropped = dropped + 1;
}

int run()
{
    const int32_t id = alarm_every(100, produce, nullptr);
    uint32_t gaps = 0;
    for (uint32_t expected = 0; expected < ITEMS; ++expected)
        if (queue.pop() != expected) ++gaps;
    alarm_cancel(id);
    printf("popped %lu, %lu out of order, %lu dropped\n", static_cast<unsigned long>(ITEMS),
           static_cast<unsigned long>(gaps), static_cast<unsigned long>(dropped));
    expect(gaps == 0 && dropped == 0 && queue.empty(), "2000 items from a 100 us alarm: no gap, none dropped");
    return failures;
}
#endif

#if CASE == CASE_GPIO_GROUPS
// One pin of each group: the controller's enable register 2 reads back
// sources 49, 50 and 51 (bits 17-19) and no other GPIO source.
void edge(void*, int32_t) {}

int run()
{
    for (int32_t pin : {5, 30, 47}) gpio_on_edge(pin, GPIO_EDGE_RISING, edge, nullptr);
    const uint32_t enabled = mmio::read(bcm2835::irq::ENABLE_IRQS_2);
    printf("enable 2: 0x%08lx\n", static_cast<unsigned long>(enabled));
    expect((enabled & (0xFu << 17)) == (0x7u << 17),
           "pins 5, 30 and 47: GPIO sources 49, 50 and 51 enabled, 52 not");
    return failures;
}
#endif

#if CASE == CASE_VFP_ENTRY
// Interrupts taken while the program has the VFP unit off (FPEXC.EN clear):
// the handlers, an alarm's callback on IRQ and compare 3 on FIQ, find the
// unit on with no bounce and compute in double; the program gets back
// FPEXC, d0-d7 and FPSCR bit for bit, and the unit stays off. (QEMU keeps
// only EN of FPEXC, so a pending bounce, EX, cannot be set up here: the
// build checks read that path in the disassembly.)
constexpr uint32_t FPEXC_EX = 1u << 31, FPEXC_EN = 1u << 30;
volatile uint32_t irq_runs, fiq_runs;
volatile uint32_t handler_faults;  // entries that found the unit off or a bounce, or computed wrong
volatile bool fiq_armed;
constexpr uint32_t FIQ_EVERY_US = 37;

// Exact in any rounding mode: a handler runs with the program's FPSCR.
[[gnu::noipa]] double third_of(double x) { return x / 3.0; }

void in_handler()
{
    uint32_t fpexc;
    asm volatile("vmrs %0, fpexc" : "=r"(fpexc));
    const double x = third_of(4.5) * 2.0 - 1.5;
    if ((fpexc & (FPEXC_EX | FPEXC_EN)) != FPEXC_EN || x != 1.5) handler_faults = handler_faults + 1;
}

void irq_side(void*)
{
    in_handler();
    irq_runs = irq_runs + 1;
}

void vfp_entry_fiq()
{
    mmio::write(timer::CS, timer::CS_M3);
    if (fiq_armed) mmio::write(timer::C3, clo() + FIQ_EVERY_US);
    in_handler();
    fiq_runs = fiq_runs + 1;
}

// What the program holds in the VFP unit.
struct VfpState {
    uint64_t d[8];
    uint32_t fpscr, fpexc;
};

// Load state, set FPEXC to fpexc, wait with integer instructions alone
// until runs counts until, then read everything back into *out, and switch
// the unit on again with no bounce. One asm statement, so that no code of
// the compiler's touches the VFP unit in between.
void hold_vfp_state(const VfpState& in, VfpState* out, const volatile uint32_t* runs, uint32_t until)
{
    asm volatile(
        "vldmia  %[in], {d0-d7}\n\t"
        "vmsr    fpscr, %[fpscr]\n\t"
        "vmsr    fpexc, %[exc]\n"
        "1:\n\t"
        "ldr     r0, [%[runs]]\n\t"
        "cmp     r0, %[until]\n\t"
        "blo     1b\n\t"
        "vmrs    r0, fpexc\n\t"
        "str     r0, [%[out], %[exc_at]]\n\t"
        "mov     r1, %[en]\n\t"
        "vmsr    fpexc, r1\n\t"
        "vmrs    r0, fpscr\n\t"
        "str     r0, [%[out], %[fpscr_at]]\n\t"
        "vstmia  %[out], {d0-d7}"
        :
        : [in] "r"(in.d), [out] "r"(out), [fpscr] "r"(in.fpscr),
          [exc] "r"(in.fpexc), [runs] "r"(runs), [until] "r"(until), [en] "I"(FPEXC_EN),
          [exc_at] "I"(offsetof(VfpState, fpexc)), [fpscr_at] "I"(offsetof(VfpState, fpscr))
        : "r0", "r1", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "memory", "cc");
}

int run()
{
    expect(fiq_attach(IRQ_SYSTEM_TIMER_3, vfp_entry_fiq) == 0, "compare 3 on FIQ");
    const int32_t id = alarm_every(50, irq_side, nullptr);
    fiq_armed = true;
    mmio::write(timer::C3, clo() + FIQ_EVERY_US);
    // NZCV set, round toward +infinity, FZ and DN as RunFast, every
    // cumulative flag: none of them a handler's.
    constexpr uint32_t FPSCR = 0xF0000000u | (1u << 22) | (3u << 24) | 0x9Fu;
    VfpState in{}, out{};
    for (uint32_t i = 0; i < 8; ++i) in.d[i] = 0x0123456789abcdefull * (i + 1) ^ (uint64_t{i} << 60);
    in.fpscr = FPSCR;
    in.fpexc = 0;  // the unit off
    hold_vfp_state(in, &out, &irq_runs, irq_runs + 40);
    printf("the unit off: %lu IRQs, %lu FIQs; FPEXC %08lx FPSCR %08lx\n", static_cast<unsigned long>(irq_runs),
           static_cast<unsigned long>(fiq_runs), static_cast<unsigned long>(out.fpexc),
           static_cast<unsigned long>(out.fpscr));
    expect(irq_runs >= 40 && fiq_runs > 20, "IRQs and FIQs came meanwhile");
    expect(memcmp(in.d, out.d, sizeof in.d) == 0 && out.fpscr == in.fpscr, "d0-d7 and FPSCR bit for bit");
    expect(out.fpexc == in.fpexc, "the unit stayed off");
    fiq_armed = false;
    alarm_cancel(id);
    sleep_us(100);
    expect(handler_faults == 0, "every handler found the unit on, with no bounce, and computed right");
    return failures;
}
#endif

#if CASE == CASE_ATTACH_IN_SECTION
// The first alarm (IRQ's first attach) and fiq_attach, each inside a
// critical section, with its interrupt due at once: neither runs before the
// section ends, and both run as soon as it has.
volatile uint32_t alarm_ran;
volatile uint32_t fiq_ran;

void alarm_callback(void*) { alarm_ran = alarm_ran + 1; }

void fiq_callback()
{
    mmio::write(timer::CS, timer::CS_M3);
    fiq_ran = fiq_ran + 1;
}

uint32_t core_masks()
{
    uint32_t psr;
    asm volatile("mrs %0, cpsr" : "=r"(psr));
    return psr & 0xC0;
}

// Busy for us microseconds, or until *flag is set.
void spin(uint32_t us, volatile uint32_t* flag)
{
    const uint32_t start = clo();
    while (clo() - start < us && *flag == 0) {
    }
}

int run()
{
    expect(core_masks() == 0xC0, "main is entered with IRQ and FIQ masked");
    uint32_t state = irq_save();
    const uint32_t inner = irq_save();
    expect(alarm_in(10, alarm_callback, nullptr) >= 0, "alarm_in inside two sections");
    spin(200, &alarm_ran);
    irq_restore(inner);
    spin(200, &alarm_ran);
    const uint32_t inside = alarm_ran;
    irq_restore(state);
    spin(200, &alarm_ran);
    printf("alarm: %lu runs inside the section, %lu after it\n", static_cast<unsigned long>(inside),
           static_cast<unsigned long>(alarm_ran - inside));
    expect(inside == 0 && alarm_ran == 1, "the alarm due inside the section runs once, after its end");
    expect(core_masks() == 0x40, "IRQ unmasked after the section, FIQ still masked");

    state = irq_save();
    mmio::write(timer::C3, clo() + 10);
    expect(fiq_attach(IRQ_SYSTEM_TIMER_3, fiq_callback) == 0, "fiq_attach inside a section");
    spin(200, &fiq_ran);
    const uint32_t fiq_inside = fiq_ran;
    irq_restore(state);
    spin(200, &fiq_ran);
    printf("fiq: %lu runs inside the section, %lu after it\n", static_cast<unsigned long>(fiq_inside),
           static_cast<unsigned long>(fiq_ran - fiq_inside));
    expect(fiq_inside == 0 && fiq_ran == 1, "the FIQ due inside the section runs once, after its end");
    expect(core_masks() == 0, "IRQ and FIQ unmasked after the section");
    fiq_detach();
    return failures;
}
#endif

#if CASE == CASE_FIQ_SETS_ALARM
// An FIQ handler calls alarm_in, whose queue the alarms' IRQ handler
// changes with only IRQ masked: a PANIC naming the call, not a queue
// damaged now and then.
void never(void*) {}
volatile int32_t fiq_alarm_id;

void fiq_sets_alarm()
{
    mmio::write(timer::CS, timer::CS_M3);
    fiq_alarm_id = alarm_in(100, never, nullptr);
}

int run()
{
    uart0_irq_begin(1024, 1024);
    alarm_in(1000000, never, nullptr);
    printf("an FIQ handler about to set an alarm\n");
    fiq_attach(IRQ_SYSTEM_TIMER_3, fiq_sets_alarm);
    mmio::write(timer::C3, clo() + 100);
    sleep_ms(10);
    printf("not reached\n");
    return 1;
}
#endif

}  // namespace

int main()
{
    return run();
}
