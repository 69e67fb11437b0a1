// System timer and the delays on it, against the simulated bus and a
// scripted clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/delay.h"
#include "drivers/timer.h"
#include "tests/sim/clock.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;
namespace st = bcm2835::systimer;

class Timer : public ::testing::Test {
protected:
    void SetUp() override { bus().reset(); }
};

TEST_F(Timer, InitWritesUpperThenLowerHalf)
{
    init_syst();
    EXPECT_EQ(bus().trace(), (Trace{W(st::CHI, 0), W(st::CLO, 0)}));
}

// The halves always belong together: three reads when CHI held still, five
// when it moved around the CLO read, and the re-read pair is taken as it is.
TEST_F(Timer, GetSystimeReadsThreeOrFiveTimes)
{
    const struct {
        const char* name;
        std::vector<std::uint32_t> chi, clo;
        Trace trace;
        std::uint64_t result;
    } cases[] = {
        {"no carry", {5, 5}, {0xFFFFFFF0},
         {R(st::CHI, 5), R(st::CLO, 0xFFFFFFF0), R(st::CHI, 5)}, 0x5'FFFF'FFF0},
        {"carry between the reads", {5, 6, 6}, {0xFFFFFFFF, 3},
         {R(st::CHI, 5), R(st::CLO, 0xFFFFFFFF), R(st::CHI, 6), R(st::CHI, 6), R(st::CLO, 3)},
         0x6'0000'0003},
        {"second pair taken without comparing again", {5, 6, 7}, {0xFFFFFFFF, 3},
         {R(st::CHI, 5), R(st::CLO, 0xFFFFFFFF), R(st::CHI, 6), R(st::CHI, 7), R(st::CLO, 3)},
         0x7'0000'0003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus().reset();
        bus().script(st::CHI, c.chi);
        bus().script(st::CLO, c.clo);
        EXPECT_EQ(get_systime(), c.result);
        EXPECT_EQ(bus().trace(), c.trace);
    }
}

// The waits end at the first clock reading at or past start + length: the
// reading before it was still short of the deadline.
TEST_F(Timer, DelaysEndAtTheFirstReadingAtOrPastTheDeadline)
{
    const struct {
        const char* name;
        std::uint64_t start, step;
        std::function<void()> wait;
        std::uint64_t length;       // µs
        std::size_t readings;       // clock readings in all, 0: not checked
    } cases[] = {
        {"delayMicroseconds(0) reads the timer twice", 1000, 1, [] { delayMicroseconds(0); }, 0, 2},
        {"delay(0) reads the timer twice", 1000, 1, [] { delay(0); }, 0, 2},
        {"a reading exactly at the deadline ends it", 1000, 10, [] { delayMicroseconds(1000); }, 1000, 101},
        {"else the first reading past it", 1000, 7, [] { delayMicroseconds(1000); }, 1000, 144},
        {"delay counts milliseconds", 1000, 100, [] { delay(3); }, 3000, 31},
        {"a deadline that carries into the upper half", 0xFFFF'FF00, 16,
         [] { delayMicroseconds(0x200); }, 0x200, 0},
        {"the longest delayMicroseconds", 5, 1 << 20, [] { delayMicroseconds(0xFFFF'FFFF); },
         0xFFFF'FFFF, 0},
        {"delay(4294967)", 5, 1'000'000, [] { delay(4'294'967); }, 4'294'967'000, 0},
        {"delay(4294968) is a 64-bit product", 5, 1'000'000, [] { delay(4'294'968); },
         4'294'968'000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus().reset();
        Clock clock(c.start, c.step);
        c.wait();
        const std::vector<std::uint64_t>& r = clock.readings();
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r.front(), c.start);
        const std::uint64_t deadline = c.start + c.length;
        EXPECT_GE(r.back(), deadline);
        if (r.size() > 2) {
            EXPECT_LT(r[r.size() - 2], deadline);
        }
        if (c.readings != 0) {
            EXPECT_EQ(r.size(), c.readings);
        }
    }
}

}  // namespace
