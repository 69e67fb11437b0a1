// Reboot and the watchdog on the simulated bus: every write to the power
// manager carries the password, the time-out's count in 1/65536 s ticks
// goes to WDOG before RSTC asks for a full reset, RSTC's other bits stay as
// read, and arguments out of range touch nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/watchdog.h"
#include "tests/sim/core_model.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;
namespace pm = bcm2835::pm;

constexpr std::uint32_t PASSWORD = 0x5A00'0000;
constexpr std::uint32_t FULL_RESET = 0x20;  // RSTC WRCFG
// RSTC as a board leaves it: bits outside WRCFG set, and a WRCFG of 0b11
// that a full reset must replace, not add to.
constexpr std::uint32_t RSTC_OTHER = 0x0000'1102;

struct Asleep {};

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus().reset();
        reset_core();
        watchdog_stop();
        bus().reset();
    }
    void TearDown() override
    {
        bus().reset();
        reset_core();
    }
};

// Each time-out: its count (milliseconds x 65536 / 1000, rounded up), then
// the full reset under the password, RSTC's other bits kept.
TEST_F(Watchdog, StartWritesTicksThenFullResetWithPassword)
{
    struct Case {
        std::uint32_t ms;
        std::uint32_t ticks;
    };
    for (const Case c : {Case{1, 66}, Case{1000, 65536}, Case{250, 16384}, Case{15999, 1048511}}) {
        bus().reset();
        bus().set(pm::RSTC, RSTC_OTHER | 0x30);
        ASSERT_EQ(watchdog_start(c.ms), 0) << c.ms;
        const Trace expected = {
            W(pm::WDOG, PASSWORD | c.ticks),
            R(pm::RSTC, RSTC_OTHER | 0x30),
            W(pm::RSTC, PASSWORD | RSTC_OTHER | FULL_RESET),
        };
        EXPECT_EQ(bus().trace(), expected) << c.ms << " ms: " << to_string(bus().trace());
        watchdog_stop();
    }
}

// Feeding rewrites the count of the last start; stopping clears WRCFG
// under the password; both do nothing while it is stopped.
TEST_F(Watchdog, FeedAndStop)
{
    watchdog_feed();
    watchdog_stop();
    EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());

    bus().set(pm::RSTC, RSTC_OTHER);
    ASSERT_EQ(watchdog_start(500), 0);
    bus().clear_trace();
    watchdog_feed();
    watchdog_feed();
    EXPECT_EQ(bus().trace(), (Trace{W(pm::WDOG, PASSWORD | 32768), W(pm::WDOG, PASSWORD | 32768)}))
        << to_string(bus().trace());

    bus().clear_trace();
    watchdog_stop();
    EXPECT_EQ(bus().trace(), (Trace{R(pm::RSTC, PASSWORD | RSTC_OTHER | FULL_RESET), W(pm::RSTC, PASSWORD | RSTC_OTHER)}))
        << to_string(bus().trace());
    bus().clear_trace();
    watchdog_feed();
    watchdog_stop();
    EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());
}

// 0 ms and anything above the 20-bit count touch nothing, and leave a
// running watchdog as it was.
TEST_F(Watchdog, TimeOutsOutOfRangeTouchNothing)
{
    for (const std::uint32_t ms : {0u, 16000u, 0xFFFF'FFFFu}) {
        EXPECT_EQ(watchdog_start(ms), -1) << ms;
        watchdog_feed();
    }
    EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());

    ASSERT_EQ(watchdog_start(2), 0);
    EXPECT_EQ(watchdog_start(16000), -1);
    bus().clear_trace();
    watchdog_feed();
    EXPECT_EQ(bus().trace(), (Trace{W(pm::WDOG, PASSWORD | 132)})) << to_string(bus().trace());
}

// A reboot: a count of a few ticks, the full reset, then the core asleep.
TEST_F(Watchdog, RebootResetsAtOnceAndSleeps)
{
    bus().set(pm::RSTC, RSTC_OTHER);
    core().on_wfi = [] { throw Asleep{}; };
    EXPECT_THROW(board_reboot(), Asleep);
    const Trace expected = {
        W(pm::WDOG, PASSWORD | 10),
        R(pm::RSTC, RSTC_OTHER),
        W(pm::RSTC, PASSWORD | RSTC_OTHER | FULL_RESET),
    };
    EXPECT_EQ(bus().trace(), expected) << to_string(bus().trace());
}

// The cause of the last reset: RSTS's watchdog full reset bit alone.
TEST_F(Watchdog, CausedResetReadsTheStatus)
{
    struct Case {
        std::uint32_t rsts;
        std::int32_t watchdog;
    };
    for (const Case c : {Case{0x1000, 0}, Case{0x20, 1}, Case{0x1020, 1}, Case{0x10, 0}, Case{0, 0}}) {
        bus().reset();
        bus().set(pm::RSTS, c.rsts);
        EXPECT_EQ(watchdog_caused_reset(), c.watchdog) << std::hex << c.rsts;
        EXPECT_EQ(bus().trace(), (Trace{R(pm::RSTS, c.rsts)}));
    }
}

}  // namespace
