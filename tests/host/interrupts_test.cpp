// Interrupt dispatch, alarms, UART0 by interrupt and GPIO edge events, on
// the simulated bus and core: the controller's banks, the PL011's trigger
// level and receive time-out, the GPIO block's edge detection, and every
// bad argument touching nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/alarm.h"
#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "drivers/irq.h"
#include "drivers/irq_queue.h"
#include "drivers/serial.h"
#include "tests/sim/core_model.h"
#include "tests/sim/simbus.h"
#include "tests/sim/uart_model.h"

namespace {

using namespace sim;
namespace ic = bcm2835::irq;
namespace st = bcm2835::systimer;
namespace u = bcm2835::uart0;
namespace g = bcm2835::gpio;

constexpr std::uint32_t AT_MAIN = 0xD3;     // Supervisor, IRQ and FIQ masked
constexpr std::uint32_t UNMASKED = 0x13;    // Supervisor, both unmasked
constexpr std::uint32_t PSR_I = 1u << 7, PSR_F = 1u << 6;

// Handlers record each call's context.
std::vector<std::uintptr_t> calls;
void record(void* context) { calls.push_back(reinterpret_cast<std::uintptr_t>(context)); }
void fiq_record() { calls.push_back(0xF1); }
std::vector<std::int32_t> pins;
void record_pin(void*, std::int32_t pin) { pins.push_back(pin); }
void* ctx(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus().reset();
        reset_core();
        calls.clear();
        pins.clear();
    }
};

// Every refusal returns its error with no register access and the core's
// masks as they were.
TEST_F(Interrupts, BadArgumentsTouchNothing)
{
    const struct {
        const char* call;
        std::function<std::int32_t()> make;
        std::int32_t error;
    } cases[] = {
        {"irq_attach(72)", [] { return irq_attach(72, record, nullptr); }, IRQ_ERROR_ARGUMENT},
        {"irq_attach(~0)", [] { return irq_attach(~0u, record, nullptr); }, IRQ_ERROR_ARGUMENT},
        {"irq_attach(1, null)", [] { return irq_attach(1, nullptr, nullptr); }, IRQ_ERROR_ARGUMENT},
        {"irq_detach(72)", [] { return irq_detach(72); }, IRQ_ERROR_ARGUMENT},
        {"irq_detach(5), never attached", [] { return irq_detach(5); }, IRQ_ERROR_NOT_ATTACHED},
        {"fiq_attach(72)", [] { return fiq_attach(72, fiq_record); }, IRQ_ERROR_ARGUMENT},
        {"fiq_attach(96)", [] { return fiq_attach(96, fiq_record); }, IRQ_ERROR_ARGUMENT},
        {"fiq_attach(127)", [] { return fiq_attach(127, fiq_record); }, IRQ_ERROR_ARGUMENT},
        {"fiq_attach(1, null)", [] { return fiq_attach(1, nullptr); }, IRQ_ERROR_ARGUMENT},
        {"fiq_detach(), none", [] { return fiq_detach(); }, IRQ_ERROR_NOT_ATTACHED},
        {"gpio_on_edge(-1)", [] { return gpio_on_edge(-1, GPIO_EDGE_RISING, record_pin, nullptr); }, -1},
        {"gpio_on_edge(54)", [] { return gpio_on_edge(54, GPIO_EDGE_RISING, record_pin, nullptr); }, -1},
        {"gpio_on_edge(17, 4)", [] { return gpio_on_edge(17, 4, record_pin, nullptr); }, -1},
        {"gpio_on_edge(17, -1)", [] { return gpio_on_edge(17, -1, record_pin, nullptr); }, -1},
        {"uart0_irq_begin(0, 16)", [] { return uart0_irq_begin(0, 16); }, -1},
        {"uart0_irq_begin(16, 0)", [] { return uart0_irq_begin(16, 0); }, -1},
        {"uart0_irq_begin(max + 1, 16)", [] { return uart0_irq_begin(UART0_RING_MAX + 1, 16); }, -1},
        {"uart0_irq_begin(16, max + 1)", [] { return uart0_irq_begin(16, UART0_RING_MAX + 1); }, -1},
        {"alarm_at(null)", [] { return alarm_at(5, nullptr, nullptr); }, ALARM_ERROR_ARGUMENT},
        {"alarm_in(null)", [] { return alarm_in(5, nullptr, nullptr); }, ALARM_ERROR_ARGUMENT},
        {"alarm_every(0)", [] { return alarm_every(0, record, nullptr); }, ALARM_ERROR_ARGUMENT},
        {"alarm_every(null)", [] { return alarm_every(10, nullptr, nullptr); }, ALARM_ERROR_ARGUMENT},
        {"alarm_cancel(-5)", [] { return alarm_cancel(-5); }, ALARM_ERROR_UNKNOWN},
        {"alarm_cancel(12345)", [] { return alarm_cancel(12345); }, ALARM_ERROR_UNKNOWN},
    };
    for (const auto& c : cases) {
        bus().reset();
        reset_core();
        EXPECT_EQ(c.make(), c.error) << c.call;
        EXPECT_EQ(bus().trace(), Trace{}) << c.call;
        EXPECT_EQ(core().cpsr, AT_MAIN) << c.call;
    }
    EXPECT_EQ(uart0_irq_active(), 0);
}

// Each bank's enable and disable register, by the manual's numbering; the
// first attach unmasks IRQ on the core, and only IRQ.
TEST_F(Interrupts, AttachAndDetachWriteTheSourcesBankBit)
{
    const struct {
        std::uint32_t source;
        mmio::Address enable, disable;
        std::uint32_t bit;
    } rows[] = {
        {0, ic::ENABLE_IRQS_1, ic::DISABLE_IRQS_1, 1u << 0},    {1, ic::ENABLE_IRQS_1, ic::DISABLE_IRQS_1, 1u << 1},
        {31, ic::ENABLE_IRQS_1, ic::DISABLE_IRQS_1, 1u << 31},  {32, ic::ENABLE_IRQS_2, ic::DISABLE_IRQS_2, 1u << 0},
        {57, ic::ENABLE_IRQS_2, ic::DISABLE_IRQS_2, 1u << 25},  {63, ic::ENABLE_IRQS_2, ic::DISABLE_IRQS_2, 1u << 31},
        {64, ic::ENABLE_BASIC, ic::DISABLE_BASIC, 1u << 0},     {71, ic::ENABLE_BASIC, ic::DISABLE_BASIC, 1u << 7},
    };
    for (const auto& r : rows) {
        bus().clear_trace();
        EXPECT_EQ(irq_attach(r.source, record, ctx(r.source)), 0) << r.source;
        EXPECT_EQ(bus().trace(), (Trace{W(r.enable, r.bit)})) << r.source;
        EXPECT_EQ(core().cpsr, AT_MAIN & ~PSR_I) << r.source;
        bus().clear_trace();
        EXPECT_EQ(irq_detach(r.source), 0) << r.source;
        EXPECT_EQ(bus().trace(), (Trace{W(r.disable, r.bit)})) << r.source;
        EXPECT_EQ(irq_detach(r.source), IRQ_ERROR_NOT_ATTACHED) << r.source;
    }
}

// One pass over the three banks runs each pending, attached handler once,
// bank by bank, highest source first within one; the basic register's summary and shortcut bits
// (8 and up) are not sources of their own; an unattached pending source is
// left alone while an attached one was served.
TEST_F(Interrupts, DispatchRunsEachPendingAttachedHandlerOnce)
{
    for (std::uint32_t s : {1u, 3u, 57u, 65u, 70u}) irq_attach(s, record, ctx(s));
    bus().set(ic::PENDING_1, (1u << 1) | (1u << 3) | (1u << 9));
    bus().set(ic::PENDING_2, 1u << 25);
    bus().set(ic::BASIC_PENDING, (1u << 1) | (1u << 8) | (1u << 9) | (1u << 19));
    bus().clear_trace();
    lubench_irq_dispatch(0x8000);
    EXPECT_EQ(calls, (std::vector<std::uintptr_t>{3, 1, 57, 65}));
    EXPECT_EQ(bus().trace(), (Trace{R(ic::PENDING_1, 0x20A), R(ic::PENDING_2, 1u << 25),
                                    R(ic::BASIC_PENDING, 0x80302)}));
}

// A handler may detach another source due in the same pass, or route one
// to FIQ: neither's emptied slot is called, and the rest still run.
std::function<void()> while_handling;
void acting(void* context)
{
    record(context);
    if (while_handling) while_handling();
}

TEST_F(Interrupts, DispatchSurvivesAHandlerThatDetachesPendingSources)
{
    irq_attach(3, acting, ctx(3));
    irq_attach(2, record, ctx(2));
    irq_attach(1, record, ctx(1));
    irq_attach(0, record, ctx(0));
    bus().set(ic::PENDING_1, 0b1111);
    while_handling = [] {
        EXPECT_EQ(irq_detach(2), 0);
        EXPECT_EQ(fiq_attach(0, fiq_record), 0);
    };
    lubench_irq_dispatch(0x8000);
    while_handling = nullptr;
    EXPECT_EQ(calls, (std::vector<std::uintptr_t>{3, 1}));
    EXPECT_EQ(fiq_detach(), 0);
    for (std::uint32_t s : {1u, 3u}) EXPECT_EQ(irq_detach(s), 0);
    bus().set(ic::PENDING_1, 0);
}

// Raised with no attached source pending: the lowest pending source is
// disabled, then reported with the interrupted address.
TEST_F(Interrupts, UnattachedSourceIsDisabledThenReported)
{
    const struct {
        std::uint32_t source;
        mmio::Address pending, disable;
        std::uint32_t bit;
    } rows[] = {
        {5, ic::PENDING_1, ic::DISABLE_IRQS_1, 1u << 5},
        {40, ic::PENDING_2, ic::DISABLE_IRQS_2, 1u << 8},
        {66, ic::BASIC_PENDING, ic::DISABLE_BASIC, 1u << 2},
    };
    irq_attach(1, record, ctx(1));
    for (const auto& r : rows) {
        bus().set(ic::PENDING_1, 0);
        bus().set(ic::PENDING_2, 0);
        bus().set(ic::BASIC_PENDING, 0);
        bus().set(r.pending, r.bit);
        bus().clear_trace();
        try {
            lubench_irq_dispatch(0x9abc);
            ADD_FAILURE() << r.source << ": not reported";
        } catch (const UnattachedIrq& report) {
            EXPECT_EQ(report.source, r.source);
            EXPECT_EQ(report.address, 0x9abcu);
        }
        EXPECT_EQ(bus().writes(r.disable), (std::vector<std::uint32_t>{r.bit})) << r.source;
        EXPECT_EQ(bus().count(Op::Write, ic::DISABLE_IRQS_1) + bus().count(Op::Write, ic::DISABLE_IRQS_2) +
                      bus().count(Op::Write, ic::DISABLE_BASIC),
                  1u)
            << r.source;
    }
    EXPECT_TRUE(calls.empty());
    // Nothing pending at all: the source went quiet; nothing to do.
    bus().set(ic::BASIC_PENDING, 0);
    bus().clear_trace();
    lubench_irq_dispatch(0x9abc);
    EXPECT_EQ(bus().count(Op::Write, ic::DISABLE_BASIC), 0u);
}

// A source on FIQ is no IRQ as well: its IRQ enable goes first, and
// irq_attach refuses it while it is on FIQ.
TEST_F(Interrupts, FiqTakesTheSourceFromIrq)
{
    irq_attach(57, record, ctx(57));
    bus().clear_trace();
    EXPECT_EQ(fiq_attach(57, fiq_record), 0);
    EXPECT_EQ(bus().trace(), (Trace{W(ic::DISABLE_IRQS_2, 1u << 25), W(ic::FIQ_CONTROL, 0x80 | 57)}));
    EXPECT_EQ(core().cpsr & PSR_F, 0u) << "FIQ unmasked";
    EXPECT_EQ(lubench_fiq_handler, &fiq_record);
    bus().clear_trace();
    EXPECT_EQ(irq_attach(57, record, nullptr), IRQ_ERROR_BUSY);
    EXPECT_EQ(irq_detach(57), IRQ_ERROR_NOT_ATTACHED);
    EXPECT_EQ(bus().trace(), Trace{});
    EXPECT_EQ(fiq_detach(), 0);
    EXPECT_EQ(bus().trace(), (Trace{W(ic::FIQ_CONTROL, 0)}));
    EXPECT_EQ(lubench_fiq_handler, nullptr);
    EXPECT_EQ(irq_attach(57, record, nullptr), 0);
}

TEST_F(Interrupts, CriticalSectionsNest)
{
    core().cpsr = UNMASKED;
    const std::uint32_t outer = irq_save();
    EXPECT_EQ(core().cpsr, UNMASKED | PSR_I | PSR_F);
    const std::uint32_t inner = irq_save();
    irq_restore(inner);
    EXPECT_EQ(core().cpsr, UNMASKED | PSR_I | PSR_F);
    irq_restore(outer);
    EXPECT_EQ(core().cpsr, UNMASKED);
    EXPECT_EQ(bus().trace(), Trace{});
}

// In FIQ mode every call whose state IRQ handlers change with only IRQ
// masked is refused with a report naming it, before it touches a register
// or its state; the calls an FIQ handler may make work there.
TEST_F(Interrupts, FiqModeRefusesTheCallsAnIrqHandlerShares)
{
    EXPECT_EQ(irq_attach(IRQ_SYSTEM_TIMER_3, record, nullptr), 0);
    const struct {
        const char* call;
        std::function<void()> make;
    } refused[] = {
        {"irq_attach", [] { irq_attach(IRQ_UART0, record, nullptr); }},
        {"irq_detach", [] { irq_detach(IRQ_SYSTEM_TIMER_3); }},
        {"irq_wait", [] { irq_wait(PSR_I | PSR_F); }},
        {"fiq_attach", [] { fiq_attach(IRQ_UART0, fiq_record); }},
        {"alarm_at", [] { alarm_at(5, record, nullptr); }},
        {"alarm_in", [] { alarm_in(5, record, nullptr); }},
        {"alarm_every", [] { alarm_every(5, record, nullptr); }},
        {"alarm_cancel", [] { alarm_cancel(0); }},
        {"sleep_until_us", [] { sleep_until_us(5); }},
        {"sleep_us", [] { sleep_us(5); }},
        {"sleep_ms", [] { sleep_ms(5); }},
        {"uart0_irq_begin", [] { uart0_irq_begin(16, 16); }},
        {"uart0_irq_available", [] { uart0_irq_available(); }},
        {"uart0_irq_getc", [] { uart0_irq_getc(); }},
        {"uart0_irq_putc", [] { uart0_irq_putc('x'); }},
        {"gpio_on_edge", [] { gpio_on_edge(30, GPIO_EDGE_RISING, record_pin, nullptr); }},
    };
    constexpr std::uint32_t IN_FIQ = 0xD1;
    for (const auto& c : refused) {
        bus().clear_trace();
        core().cpsr = IN_FIQ;
        try {
            c.make();
            ADD_FAILURE() << c.call << " ran in FIQ mode";
        } catch (const CallInFiq& report) {
            EXPECT_STREQ(report.call, c.call);
        }
        EXPECT_EQ(bus().trace(), Trace{}) << c.call;
        EXPECT_EQ(core().cpsr, IN_FIQ) << c.call;
    }
    // Still attached, and nothing else: the refused calls changed no state.
    core().cpsr = AT_MAIN;
    EXPECT_EQ(irq_detach(IRQ_UART0), IRQ_ERROR_NOT_ATTACHED);
    EXPECT_EQ(fiq_detach(), IRQ_ERROR_NOT_ATTACHED);
    EXPECT_EQ(uart0_irq_active(), 0);
    EXPECT_EQ(irq_detach(IRQ_SYSTEM_TIMER_3), 0);

    // What an FIQ handler may call.
    EXPECT_EQ(fiq_attach(IRQ_UART0, fiq_record), 0);
    core().cpsr = IN_FIQ;
    irq_queue<std::uint32_t, 2> queue;
    EXPECT_TRUE(queue.push(7));
    irq_restore(irq_save());
    EXPECT_EQ(core().cpsr, IN_FIQ);
    EXPECT_EQ(fiq_detach(), 0);
    core().cpsr = AT_MAIN;
    std::uint32_t item = 0;
    EXPECT_TRUE(queue.try_pop(item));
    EXPECT_EQ(item, 7u);
}

// The first attach of each kind unmasks the core; inside a caller's
// critical section not before the outermost section's end, which then
// leaves IRQ (and FIQ, after fiq_attach) unmasked. One process a case, as
// only the first attach unmasks.
struct FirstAttach {
    const char* call;
    void (*attach)();
    std::uint32_t unmasks;
};
void PrintTo(const FirstAttach& c, std::ostream* os) { *os << c.call; }
void no_alarm(void*) {}
void no_edge(void*, std::int32_t) {}
const FirstAttach FIRST_ATTACHES[] = {
    {"irq_attach", [] { irq_attach(IRQ_SYSTEM_TIMER_3, record, nullptr); }, PSR_I},
    {"alarm_in", [] { alarm_in(1000, no_alarm, nullptr); }, PSR_I},
    {"uart0_irq_begin", [] { uart0_irq_begin(16, 16); }, PSR_I},
    {"gpio_on_edge", [] { gpio_on_edge(30, GPIO_EDGE_RISING, no_edge, nullptr); }, PSR_I},
    {"fiq_attach", [] { fiq_attach(IRQ_SYSTEM_TIMER_3, fiq_record); }, PSR_F},
};

class FirstAttachInASection : public Interrupts, public ::testing::WithParamInterface<FirstAttach> {};

TEST_P(FirstAttachInASection, UnmasksAtTheOutermostSectionsEnd)
{
    const FirstAttach& c = GetParam();
    const std::uint32_t outer = irq_save();
    const std::uint32_t inner = irq_save();
    c.attach();
    EXPECT_EQ(core().cpsr, AT_MAIN) << c.call << " in a section";
    irq_restore(inner);
    EXPECT_EQ(core().cpsr, AT_MAIN) << c.call << " in the outer section";
    irq_restore(outer);
    EXPECT_EQ(core().cpsr, AT_MAIN & ~c.unmasks) << c.call << " after the sections";
    // Once: later sections put back what they found.
    const std::uint32_t again = irq_save();
    EXPECT_EQ(core().cpsr, AT_MAIN) << c.call;
    irq_restore(again);
    EXPECT_EQ(core().cpsr, AT_MAIN & ~c.unmasks) << c.call;
}

INSTANTIATE_TEST_SUITE_P(Interrupts, FirstAttachInASection, ::testing::ValuesIn(FIRST_ATTACHES),
                         [](const auto& info) { return std::string(info.param.call); });

// The first attach made in a handler (an IRQ vector's of a program's own,
// say) leaves the handler's masks alone: main's IRQ is unmasked at the end
// of its next section.
TEST_F(Interrupts, FirstAttachInAHandlerUnmasksMainAfterwards)
{
    constexpr std::uint32_t IN_IRQ = 0xD2;  // IRQ mode, both masked
    core().cpsr = IN_IRQ;
    EXPECT_EQ(irq_attach(IRQ_SYSTEM_TIMER_3, record, nullptr), 0);
    EXPECT_EQ(core().cpsr, IN_IRQ);
    core().cpsr = AT_MAIN;
    irq_restore(irq_save());
    EXPECT_EQ(core().cpsr, AT_MAIN & ~PSR_I);
}

// The system timer as the alarms see it: now, moving on by step after
// each CLO read.
struct TestClock {
    std::uint64_t now = 0;
    std::uint64_t step = 0;
    std::uint32_t last_reading = 0;
    TestClock()
    {
        bus().on_read(st::CHI, [this] { return static_cast<std::uint32_t>(now >> 32); });
        bus().on_read(st::CLO, [this] {
            const auto lower = static_cast<std::uint32_t>(now);
            last_reading = lower;
            now += step;
            return lower;
        });
    }
};

// Compare 1 matched: its IRQ pending, dispatched.
void compare_1_matches()
{
    bus().set(ic::PENDING_1, 1u << IRQ_SYSTEM_TIMER_1);
    lubench_irq_dispatch(0);
    bus().set(ic::PENDING_1, 0);
}

// A deadline that passes while compare 1 is set (the clock moves 2 us per
// reading here) is set again just ahead of the clock, so its match still
// comes; a deadline already past likewise. Neither runs outside the IRQ.
TEST_F(Interrupts, AlarmPassingWhileSetIsSetAheadOfTheClock)
{
    TestClock clock;
    clock.now = 1000;
    clock.step = 2;
    for (std::uint64_t deadline : {std::uint64_t{1000}, std::uint64_t{3}}) {
        calls.clear();
        bus().clear_trace();
        ASSERT_GE(alarm_at(deadline, record, ctx(deadline)), 0);
        EXPECT_TRUE(calls.empty()) << deadline;
        const std::vector<std::uint32_t> compares = bus().writes(st::C1);
        ASSERT_FALSE(compares.empty());
        EXPECT_EQ(compares.front(), deadline) << deadline;
        // CLO, read after the last setting, had not reached it: the match is to come.
        EXPECT_GT(compares.back(), clock.last_reading) << deadline;
        clock.now = compares.back();
        compare_1_matches();
        EXPECT_EQ(calls, (std::vector<std::uintptr_t>{static_cast<std::uintptr_t>(deadline)}));
    }
}

// In the IRQ: the next deadline, passed while compare 1 was set for it,
// runs in the same pass; a late repeat keeps its deadlines (no drift).
TEST_F(Interrupts, AlarmIrqServesWhatPassesWhileSettingAndNeverDrifts)
{
    TestClock clock;
    clock.now = 1000;
    ASSERT_GE(alarm_at(1100, record, ctx(1)), 0);
    ASSERT_GE(alarm_at(1101, record, ctx(2)), 0);
    const std::int32_t every = alarm_every(1000, record, ctx(3));  // first at 2000
    ASSERT_GE(every, 0);
    clock.now = 1100;
    clock.step = 2;
    compare_1_matches();
    EXPECT_EQ(calls, (std::vector<std::uintptr_t>{1, 2}));
    clock.step = 0;
    clock.now = 2300;  // 300 us late
    calls.clear();
    bus().clear_trace();
    compare_1_matches();
    EXPECT_EQ(calls, (std::vector<std::uintptr_t>{3}));
    EXPECT_EQ(bus().writes(st::C1).back(), 3000u) << "the previous deadline plus the period";
    EXPECT_EQ(bus().writes(st::CS).front(), st::CS_M1) << "the match flag cleared first";
    EXPECT_EQ(alarm_cancel(every), 0);
    EXPECT_EQ(alarm_cancel(every), ALARM_ERROR_UNKNOWN);
}

// A repeating alarm is queued again before its callback runs, so the
// callback may cancel it: the cancel succeeds and it runs no more.
std::int32_t own_alarm;
std::int32_t own_cancel;
std::uint32_t own_runs;

TEST_F(Interrupts, RepeatingAlarmMayCancelItselfInItsCallback)
{
    TestClock clock;
    clock.now = 10'000;
    own_runs = 0;
    own_alarm = alarm_every(100, [](void*) {
        ++own_runs;
        own_cancel = alarm_cancel(own_alarm);
    }, nullptr);
    ASSERT_GE(own_alarm, 0);
    clock.now = 10'100;
    compare_1_matches();
    EXPECT_EQ(own_runs, 1u);
    EXPECT_EQ(own_cancel, 0);
    clock.now = 10'200;
    compare_1_matches();
    EXPECT_EQ(own_runs, 1u) << "cancelled, yet it went on";
}

// An id names one alarm only: once it fired or was cancelled, the next
// alarm in its slot gets another id, and the stale id cancels nothing.
TEST_F(Interrupts, AStaleIdNeverNamesTheNextAlarmInItsSlot)
{
    TestClock clock;
    clock.now = 50'000;
    const std::int32_t cancelled = alarm_at(90'000, record, ctx(1));
    ASSERT_GE(cancelled, 0);
    EXPECT_EQ(alarm_cancel(cancelled), 0);
    const std::int32_t next = alarm_at(90'000, record, ctx(2));
    EXPECT_NE(next, cancelled);
    EXPECT_EQ(alarm_cancel(cancelled), ALARM_ERROR_UNKNOWN);
    EXPECT_EQ(alarm_cancel(next), 0) << "the stale id cancelled the new alarm";

    const std::int32_t fired = alarm_at(60'000, record, ctx(3));
    clock.now = 60'000;
    compare_1_matches();
    EXPECT_EQ(calls, (std::vector<std::uintptr_t>{3}));
    const std::int32_t after = alarm_at(90'000, record, ctx(4));
    EXPECT_NE(after, fired);
    EXPECT_EQ(alarm_cancel(fired), ALARM_ERROR_UNKNOWN);
    EXPECT_EQ(alarm_cancel(after), 0);
}

// A sleep of 72 minutes lasts 72 minutes: milliseconds become microseconds
// in 64 bits (in 32 they would wrap after 71.6 minutes to a short sleep).
TEST_F(Interrupts, SleepMsPast71MinutesLastsAsLong)
{
    TestClock clock;
    clock.now = 1'000'000;
    core().cpsr = UNMASKED;
    core().on_wfi = [&] {
        clock.now += 60'000'000;  // a minute per wait, the alarm then due or not
        compare_1_matches();
    };
    constexpr std::uint64_t MINUTE_US = 60'000'000;
    const std::uint64_t start = clock.now;
    sleep_ms(72u * 60 * 1000);
    EXPECT_GE(clock.now - start, 72 * MINUTE_US);
    EXPECT_LE(clock.now - start, 73 * MINUTE_US);
    EXPECT_EQ(core().cpsr, UNMASKED);
}

// irq_wait sleeps inside the caller's critical section and returns inside
// it, masked again, so that the caller's next check and WFI lose no wake-up.
TEST_F(Interrupts, IrqWaitReturnsMaskedAgain)
{
    core().cpsr = UNMASKED;
    const std::uint32_t state = irq_save();
    std::uint32_t at_wfi = 0;
    core().on_wfi = [&] { at_wfi = core().cpsr; };
    irq_wait(state);
    EXPECT_EQ(at_wfi, UNMASKED | PSR_I | PSR_F) << "asleep inside the section";
    EXPECT_EQ(core().cpsr, UNMASKED | PSR_I | PSR_F) << "back inside the section";
    irq_restore(state);
    EXPECT_EQ(core().cpsr, UNMASKED);
}

// The queue from handlers to main: N items, then push refuses without
// blocking; items come out in order; pop sleeps in WFI, masked, while
// empty, and takes what a handler pushed meanwhile.
TEST_F(Interrupts, IrqQueueHoldsNInOrderAndPopSleepsWhileEmpty)
{
    irq_queue<std::uint16_t, 3> queue;
    EXPECT_TRUE(queue.empty());
    for (std::uint16_t i = 1; i <= 3; ++i) EXPECT_TRUE(queue.push(i)) << i;
    EXPECT_FALSE(queue.push(4));
    EXPECT_EQ(queue.size(), 3u);
    std::uint16_t out = 0;
    for (std::uint16_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(queue.try_pop(out));
        EXPECT_EQ(out, i);
        EXPECT_TRUE(queue.push(static_cast<std::uint16_t>(10 + i)));  // round the ring
    }
    for (std::uint16_t i = 11; i <= 13; ++i) EXPECT_EQ(queue.pop(), i);
    EXPECT_FALSE(queue.try_pop(out));
    EXPECT_EQ(core().wfis, 0u);
    core().cpsr = UNMASKED;
    std::uint32_t masks_at_wfi = 0;
    core().on_wfi = [&] {
        masks_at_wfi = core().cpsr & (PSR_I | PSR_F);
        if (core().wfis == 2) queue.push(42);  // a handler's push, at the second wait
    };
    EXPECT_EQ(queue.pop(), 42);
    EXPECT_EQ(core().wfis, 2u);
    EXPECT_EQ(masks_at_wfi, PSR_I | PSR_F) << "checked and waited for with interrupts masked";
    EXPECT_EQ(core().cpsr, UNMASKED);
}

// PL011 interrupts over the UART model: RX at the receive trigger level
// set in IFLS, RT once bytes below it wait on an idle line, TX while the
// transmit FIFO has room; MIS is RIS masked by IMSC, and IRQ 57 is raised
// while MIS is not 0.
struct Pl011Interrupts {
    UartModel& uart;
    bool idle = false;
    explicit Pl011Interrupts(UartModel& model) : uart(model)
    {
        bus().on_read(u::MIS, [this] { return mis(); });
        bus().on_read(ic::PENDING_2, [this] { return mis() != 0 ? 1u << (IRQ_UART0 - 32) : 0u; });
    }
    std::uint32_t rx_level() const
    {
        constexpr std::uint32_t LEVELS[] = {2, 4, 8, 12, 14, 14, 14, 14};  // eighths of 16
        return LEVELS[(bus().value(u::IFLS) >> 3) & 7];
    }
    std::uint32_t mis() const
    {
        std::uint32_t ris = 0;
        if (uart.rx_waiting() >= rx_level()) ris |= u::INT_RX;
        if (uart.rx_waiting() > 0 && idle) ris |= u::INT_RT;
        if (uart.tx_room > 0) ris |= u::INT_TX;
        return ris & bus().value(u::IMSC);
    }
    // The IRQ, as the core would take it.
    void take()
    {
        if (mis() != 0) lubench_irq_dispatch(0);
    }
};

std::string take_all()
{
    std::string s;
    while (uart0_irq_available() > 0) s += static_cast<char>(uart0_irq_getc());
    return s;
}

TEST_F(Interrupts, UartReceivesAtTheTriggerLevelAndOnTimeOut)
{
    UartModel uart;
    Pl011Interrupts pl011(uart);
    ASSERT_EQ(uart0_irq_begin(64, 64), 0);
    EXPECT_EQ(bus().trace(), (Trace{W(u::IMSC, 0), W(u::ICR, 0x7FF), W(u::IFLS, 0x10),
                                    W(u::IMSC, u::INT_RX | u::INT_RT), W(ic::ENABLE_IRQS_2, 1u << 25)}));
    EXPECT_EQ(uart0_irq_active(), 1);

    uart.receive("abcdefg");  // 7: below half full, the line still busy
    pl011.take();
    EXPECT_EQ(uart0_irq_available(), 0);
    uart.receive("h");  // 8: the trigger level
    pl011.take();
    EXPECT_EQ(uart0_irq_available(), 8);
    EXPECT_EQ(uart.rx_waiting(), 0u);
    uart.receive("ijk");  // below the level: only the time-out collects them
    pl011.take();
    EXPECT_EQ(uart0_irq_available(), 8);
    pl011.idle = true;
    pl011.take();
    EXPECT_EQ(take_all(), "abcdefghijk");
    EXPECT_EQ(uart0_rx_overruns(), 0u);
    EXPECT_FALSE(uart.read_while_empty);
}

// A full ring and the FIFO's overrun flag are counted, never silent.
TEST_F(Interrupts, UartCountsBytesLost)
{
    UartModel uart;
    Pl011Interrupts pl011(uart);
    ASSERT_EQ(uart0_irq_begin(4, 64), 0);
    pl011.idle = true;
    uart.receive("123456");
    pl011.take();
    EXPECT_EQ(uart0_rx_overruns(), 2u);
    EXPECT_EQ(take_all(), "1234");
    uart.receive('x' | u::DR_OE);
    pl011.take();
    EXPECT_EQ(uart0_rx_overruns(), 3u);
    EXPECT_EQ(take_all(), "x");
}

// A byte goes straight to the FIFO while nothing waits and it has room;
// else into the ring with TX on, which the handler drains, TX off after.
TEST_F(Interrupts, UartTransmitsThroughTheRing)
{
    UartModel uart;
    Pl011Interrupts pl011(uart);
    ASSERT_EQ(uart0_irq_begin(16, 16), 0);
    core().cpsr = UNMASKED;
    uart.tx_room = 2;
    for (char c : std::string("abcd")) EXPECT_EQ(uart0_irq_putc(static_cast<std::uint8_t>(c)), 1);
    EXPECT_EQ(uart.sent, "ab");
    EXPECT_EQ(bus().value(u::IMSC), u::INT_RX | u::INT_RT | u::INT_TX);
    uart.tx_room = 16;
    pl011.take();
    EXPECT_EQ(uart.sent, "abcd");
    EXPECT_EQ(bus().value(u::IMSC), u::INT_RX | u::INT_RT);
    // Polled, as the exit path does with interrupts masked.
    uart.tx_room = 0;
    uart0_irq_putc('e');
    uart.tx_room = 5;
    core().cpsr = UNMASKED | PSR_I | PSR_F;
    uart0_irq_flush();
    EXPECT_EQ(uart.sent, "abcde");
    EXPECT_FALSE(uart.wrote_while_full);
    EXPECT_EQ(core().cpsr, UNMASKED | PSR_I | PSR_F);
    EXPECT_EQ(core().wfis, 0u);
}

// From main with IRQ on, a flush sleeps while the TX interrupt drains the
// ring: it polls no full FIFO with the interrupts masked, which would hold
// off every other handler for as long as the ring takes to leave.
TEST_F(Interrupts, UartFlushFromMainDrainsByInterrupt)
{
    UartModel uart;
    Pl011Interrupts pl011(uart);
    ASSERT_EQ(uart0_irq_begin(16, 64), 0);
    bus().set(u::CR, u::CR_UARTEN | u::CR_TXE);
    core().cpsr = UNMASKED;
    uart.tx_room = 0;
    for (char c : std::string("hello, world")) uart0_irq_putc(static_cast<std::uint8_t>(c));
    // FR polled with IRQ masked while the FIFO is full; room after many.
    std::uint32_t masked_full_polls = 0;
    bus().on_read(u::FR, [&] {
        if (uart.tx_room == 0 && (core().cpsr & PSR_I) != 0 && ++masked_full_polls > 1000) uart.tx_room = 1000;
        return uart.tx_room == 0 ? u::FR_TXFF | u::FR_RXFE : u::FR_RXFE;
    });
    core().on_wfi = [&] {
        uart.tx_room = 1000;
        pl011.take();
    };
    uart0_irq_flush();
    EXPECT_EQ(uart.sent, "hello, world");
    EXPECT_GE(core().wfis, 1u);
    EXPECT_LE(masked_full_polls, 1u) << "polled a full FIFO with IRQ masked";
    EXPECT_EQ(core().cpsr, UNMASKED);
    EXPECT_EQ(bus().value(u::IMSC), u::INT_RX | u::INT_RT) << "TX off once drained";
}

std::string salvaged;
void salvage_into_string(char c) { salvaged += c; }

// While bytes wait in the ring, a new one goes behind them even when the
// FIFO has room again before the TX interrupt came: the line keeps order.
TEST_F(Interrupts, UartPutcKeepsOrderBehindQueuedBytes)
{
    UartModel uart;
    Pl011Interrupts pl011(uart);
    ASSERT_EQ(uart0_irq_begin(16, 16), 0);
    core().cpsr = UNMASKED;
    uart.tx_room = 1;
    for (char c : std::string("abc")) uart0_irq_putc(static_cast<std::uint8_t>(c));
    uart.tx_room = 16;  // room, the TX interrupt not yet taken
    uart0_irq_putc('d');
    EXPECT_EQ(uart.sent, "a");
    pl011.take();
    EXPECT_EQ(uart.sent, "abcd");
}

// A transmit ring of the largest size is whole to a crash report: all its
// bytes are taken.
TEST_F(Interrupts, UartRingOfTheLargestSizeIsSalvaged)
{
    UartModel uart;
    Pl011Interrupts pl011(uart);
    ASSERT_EQ(uart0_irq_begin(16, UART0_RING_MAX), 0);
    uart.tx_room = 0;
    for (char c : std::string("the last line")) uart0_irq_putc(static_cast<std::uint8_t>(c));
    salvaged.clear();
    uart0_irq_salvage(salvage_into_string);
    EXPECT_EQ(salvaged, "the last line");
}

// Each read with a time-out cancels its alarm, whether a byte came or the
// time ran out: 100 quick reads leave the alarm queue as they found it.
TEST_F(Interrupts, UartGetcCancelsItsTimeOutAlarm)
{
    UartModel uart;
    Pl011Interrupts pl011(uart);
    TestClock clock;
    clock.now = 5'000'000;
    ASSERT_EQ(uart0_irq_begin(256, 16), 0);
    core().cpsr = UNMASKED;
    const std::string typed(100, 'k');
    uart.receive(typed);
    pl011.idle = true;
    pl011.take();
    const std::uint64_t read_limit = read_to, write_limit = write_to;
    setSerialTimeout(100, 0);
    std::string got;
    for (std::size_t i = 0; i < typed.size(); ++i) got += static_cast<char>(uart0_irq_getc());
    read_to = read_limit;
    write_to = write_limit;
    EXPECT_EQ(got, typed);
    std::vector<std::int32_t> ids;
    for (std::uint32_t i = 0; i < ALARM_SLOTS; ++i) ids.push_back(alarm_at(9'000'000, record, nullptr));
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [](std::int32_t id) { return id >= 0; }))
        << "the reads' alarms stayed queued";
    for (std::int32_t id : ids) alarm_cancel(id);
}

// With the transmitter off a flush stops instead of waiting for a FIFO that
// never drains, and the bytes stay queued; a crash report then takes them,
// oldest first, once, without touching a register.
TEST_F(Interrupts, UartRingOutlivesAStoppedTransmitterForTheReport)
{
    UartModel uart;
    Pl011Interrupts pl011(uart);
    ASSERT_EQ(uart0_irq_begin(16, 16), 0);
    uart.tx_room = 0;
    for (char c : std::string("last words")) uart0_irq_putc(static_cast<std::uint8_t>(c));
    for (std::uint32_t cr : {0u, u::CR_UARTEN, u::CR_TXE}) {
        bus().set(u::CR, cr);
        uart0_irq_flush();
    }
    EXPECT_EQ(uart.sent, "");
    salvaged.clear();
    bus().clear_trace();
    uart0_irq_salvage(salvage_into_string);
    uart0_irq_salvage(salvage_into_string);
    EXPECT_EQ(salvaged, "last words");
    EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());
}

// uart0_irq_getc sleeps in WFI until the RX interrupt has put a byte in
// the ring.
TEST_F(Interrupts, UartGetcSleepsUntilAByteComes)
{
    UartModel uart;
    Pl011Interrupts pl011(uart);
    ASSERT_EQ(uart0_irq_begin(16, 16), 0);
    core().cpsr = UNMASKED;
    core().on_wfi = [&] {
        pl011.idle = true;
        uart.receive("z");
        pl011.take();
    };
    EXPECT_EQ(uart0_irq_getc(), 'z');
    EXPECT_EQ(core().wfis, 1u);
    EXPECT_EQ(core().cpsr, UNMASKED);
}

// The GPIO block's edge detection: an edge of a pin whose rising (GPREN)
// or falling (GPFEN) detection is on sets its GPEDS bit, which stays until
// a 1 is written to it; each group's IRQ is raised while any event bit of
// its pins is set, as the BCM2835 routes them: 49 for pins 0-27, 50 for
// 28-45 (GPEDS0 bits 28-31 and GPEDS1 bits 0-13), 51 for 46-53. A handler
// may drive pins itself.
struct GpioEvents {
    std::uint32_t eds[2] = {0, 0};
    std::uint32_t level[2] = {0, 0};
    static constexpr std::uint64_t GROUP_PINS[3] = {0x0FFF'FFFFull, 0x3FFF'F000'0000ull, 0x3F'C000'0000'0000ull};
    std::uint64_t events() const { return eds[0] | std::uint64_t{eds[1]} << 32; }
    GpioEvents()
    {
        for (std::uint32_t bank = 0; bank < 2; ++bank) {
            const mmio::Address reg = g::GPEDS0 + bank * g::BANK_STRIDE;
            bus().on_read(reg, [this, bank] { return eds[bank]; });
            bus().on_write(reg, [this, bank](std::uint32_t v) { eds[bank] &= ~v; });
        }
        bus().on_read(ic::PENDING_2, [this] {
            std::uint32_t pending = 0;
            for (std::uint32_t group = 0; group < 3; ++group)
                if ((events() & GROUP_PINS[group]) != 0) pending |= 1u << (IRQ_GPIO_GROUP_0 + group - 32);
            return pending;
        });
    }
    void edge(std::int32_t pin, bool high)
    {
        const std::uint32_t bank = pin / 32, bit = 1u << (pin % 32);
        const bool was = (level[bank] & bit) != 0;
        level[bank] = high ? level[bank] | bit : level[bank] & ~bit;
        const mmio::Address detect = (high ? g::GPREN0 : g::GPFEN0) + bank * g::BANK_STRIDE;
        if (was != high && (bus().value(detect) & bit) != 0) eds[bank] |= bit;
    }
    // An edge, then the IRQ as the core would take it, as long as one is raised.
    void drive(std::int32_t pin, bool high)
    {
        edge(pin, high);
        for (int passes = 0; passes < 4 && bus().read(ic::PENDING_2) != 0; ++passes) lubench_irq_dispatch(0);
    }
};

// The enable bits' state of every detection kind, others' bits left as they were.
constexpr mmio::Address DETECTS[] = {g::GPREN0, g::GPFEN0, g::GPHEN0, g::GPLEN0, g::GPAREN0, g::GPAFEN0};

// Each detection kind of the pin (rising, falling, high, low, asynchronous
// rising and falling) is turned off, its stale event cleared, and only the
// edges asked for, of that pin, are enabled: the other pins' bits stay as
// they were. Its group's source is enabled at the controller.
TEST_F(Interrupts, GpioOnEdgeSetsOnlyThePinsEdges)
{
    const struct {
        std::int32_t pin, edges;
        std::int32_t bank;
        std::uint32_t bit, source_bit;
    } rows[] = {
        {17, GPIO_EDGE_RISING, 0, 1u << 17, 1u << 17}, {17, GPIO_EDGE_FALLING, 0, 1u << 17, 1u << 17},
        {5, GPIO_EDGE_BOTH, 0, 1u << 5, 1u << 17},     {30, GPIO_EDGE_RISING, 0, 1u << 30, 1u << 18},
        {40, GPIO_EDGE_BOTH, 1, 1u << 8, 1u << 18},    {47, GPIO_EDGE_FALLING, 1, 1u << 15, 1u << 19},
    };
    for (const auto& r : rows) {
        bus().reset();
        const std::uint32_t others = 0x0000'0005;
        const mmio::Address offset = r.bank * g::BANK_STRIDE;
        for (const mmio::Address d : DETECTS) bus().set(d + offset, others | r.bit);  // the pin's stale detection
        EXPECT_EQ(gpio_on_edge(r.pin, r.edges, record_pin, nullptr), 0);
        Trace expected;
        for (const mmio::Address d : DETECTS) expected.insert(expected.end(), {R(d + offset, others | r.bit), W(d + offset, others)});
        expected.push_back(W(g::GPEDS0 + offset, r.bit));
        const mmio::Address ren = g::GPREN0 + offset, fen = g::GPFEN0 + offset;
        if (r.edges & GPIO_EDGE_RISING) expected.insert(expected.end(), {R(ren, others), W(ren, others | r.bit)});
        if (r.edges & GPIO_EDGE_FALLING) expected.insert(expected.end(), {R(fen, others), W(fen, others | r.bit)});
        const Trace& trace = bus().trace();
        ASSERT_GE(trace.size(), expected.size());
        EXPECT_EQ(Trace(trace.begin(), trace.begin() + expected.size()), expected) << r.pin << " " << r.edges;
        // The group's IRQ (49 for pins 0-27, 50 for 28-45, 51 for 46-53),
        // at its first pin.
        const Trace rest(trace.begin() + expected.size(), trace.end());
        EXPECT_TRUE(rest.empty() || rest == (Trace{W(ic::ENABLE_IRQS_2, r.source_bit)})) << r.pin << ": " << to_string(rest);
        ASSERT_EQ(gpio_on_edge(r.pin, GPIO_EDGE_NONE, nullptr, nullptr), 0);
    }
}

// Edges as a pin's level changes, through its group's IRQ: each handler
// runs for the edges asked for, and its event is cleared. Pins 28-31 lie
// in GPEDS0 but raise 50, pins 46-53 raise 51.
TEST_F(Interrupts, GpioEdgesCallTheHandler)
{
    const struct {
        std::int32_t pin, edges;
        std::size_t calls;  // for low, high, low, high
    } rows[] = {
        {17, GPIO_EDGE_RISING, 2}, {17, GPIO_EDGE_FALLING, 1}, {27, GPIO_EDGE_RISING, 2}, {28, GPIO_EDGE_BOTH, 3},
        {30, GPIO_EDGE_RISING, 2}, {40, GPIO_EDGE_BOTH, 3},    {45, GPIO_EDGE_FALLING, 1}, {46, GPIO_EDGE_RISING, 2},
        {53, GPIO_EDGE_BOTH, 3},   {53, GPIO_EDGE_NONE, 0},
    };
    for (const auto& r : rows) {
        bus().reset();
        GpioEvents gpio;
        pins.clear();
        ASSERT_EQ(gpio_on_edge(r.pin, r.edges, record_pin, nullptr), 0);
        for (bool high : {false, true, false, true}) gpio.drive(r.pin, high);
        EXPECT_EQ(pins, std::vector<std::int32_t>(r.calls, r.pin)) << r.pin << " " << r.edges;
        EXPECT_EQ(gpio.events(), 0u) << r.pin;
        ASSERT_EQ(gpio_on_edge(r.pin, GPIO_EDGE_NONE, nullptr, nullptr), 0);
        gpio.drive(r.pin, false);
        gpio.drive(r.pin, true);
        EXPECT_EQ(pins.size(), r.calls) << "off: " << r.pin;
    }
}

// A group's IRQ reads the event registers its pins lie in and clears the
// events of its pins with a handler alone, before any handler runs: an
// edge that comes while a handler runs raises the IRQ again and is seen;
// the event of a pin the program polls (detection on, no handler), in the
// same group, stays set and no handler is called for it.
TEST_F(Interrupts, GpioGroupClearsItsHandledEventsBeforeItsHandlers)
{
    bus().reset();
    GpioEvents gpio;
    // Pin 33's handler sees a new edge of pin 30 come while it runs, once.
    static GpioEvents* model;
    static bool again;
    model = &gpio;
    again = true;
    ASSERT_EQ(gpio_on_edge(30, GPIO_EDGE_RISING, record_pin, nullptr), 0);
    ASSERT_EQ(gpio_on_edge(33, GPIO_EDGE_RISING,
                           [](void*, std::int32_t pin) {
                               record_pin(nullptr, pin);
                               if (!again) return;
                               again = false;
                               model->edge(30, false);
                               model->edge(30, true);
                           },
                           nullptr),
              0);
    bus().set(g::GPREN0 + g::BANK_STRIDE, bus().value(g::GPREN0 + g::BANK_STRIDE) | 1u << (35 - 32));  // polled
    for (std::int32_t pin : {35, 30, 33}) gpio.edge(pin, true);
    pins.clear();
    bus().clear_trace();
    lubench_irq_dispatch(0);
    EXPECT_EQ(pins, (std::vector<std::int32_t>{30, 33}));
    // After pending 1 and 2: both event registers read, the handled events
    // cleared, then the handlers.
    EXPECT_EQ(Trace(bus().trace().begin() + 2, bus().trace().begin() + 6),
              (Trace{R(g::GPEDS0, 1u << 30), W(g::GPEDS0, 1u << 30), R(g::GPEDS0 + 4, 0b1010), W(g::GPEDS0 + 4, 0b10)}))
        << to_string(bus().trace());
    EXPECT_EQ(gpio.events(), std::uint64_t{1} << 35 | std::uint64_t{1} << 30) << "pin 30's new edge and polled 35";
    lubench_irq_dispatch(0);
    EXPECT_EQ(pins, (std::vector<std::int32_t>{30, 33, 30}));
    EXPECT_EQ(gpio.events(), std::uint64_t{1} << 35);
    for (std::int32_t pin : {30, 33}) ASSERT_EQ(gpio_on_edge(pin, GPIO_EDGE_NONE, nullptr, nullptr), 0);
}

}  // namespace
