// The random number generator on the simulated bus: the start-up with its
// warm-up in order, words taken only when STATUS shows them, the bounded
// wait, and arguments that touch nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/rng.h"
#include "tests/sim/clock.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;
namespace rng = bcm2835::rng;

constexpr std::uint32_t ONE_WORD = 1u << 24;  // STATUS bits 31-24: words waiting
constexpr std::uint32_t TIMEOUT_US = 100'000;

class Rng : public ::testing::Test {
protected:
    void SetUp() override { bus().reset(); }
    void TearDown() override { bus().reset(); }
};

// Stopped: the warm-up count goes to STATUS before RBGEN, then each word is
// read from DATA once STATUS shows one waiting; an empty FIFO is polled.
TEST_F(Rng, StartsWithWarmUpThenReadsEachWordWhenShown)
{
    Clock clock(0, 1);
    bus().script(rng::STATUS, {0, ONE_WORD, 2 * ONE_WORD, ONE_WORD});
    bus().script(rng::DATA, {0x1234'5678, 0x9ABC'DEF0});
    std::uint32_t words[2] = {};
    EXPECT_EQ(rng_read(words, 2), 2);
    EXPECT_EQ(words[0], 0x1234'5678u);
    EXPECT_EQ(words[1], 0x9ABC'DEF0u);
    const Trace expected = {
        R(rng::CTRL, 0),
        W(rng::STATUS, 0x4'0000),
        W(rng::CTRL, rng::CTRL_RBGEN),
        R(rng::STATUS, 0),
        R(rng::STATUS, ONE_WORD),
        R(rng::DATA, 0x1234'5678),
        R(rng::STATUS, 2 * ONE_WORD),
        R(rng::DATA, 0x9ABC'DEF0),
    };
    EXPECT_EQ(without_timer(bus().trace()), expected) << to_string(bus().trace());
}

// Running already: no second warm-up, which would restart the count.
TEST_F(Rng, RunningGeneratorIsNotRestarted)
{
    Clock clock(0, 1);
    bus().set(rng::CTRL, rng::CTRL_RBGEN);
    bus().set(rng::STATUS, ONE_WORD);
    bus().set(rng::DATA, 7);
    std::uint32_t word = 0;
    EXPECT_EQ(rng_read(&word, 1), 1);
    EXPECT_EQ(word, 7u);
    EXPECT_TRUE(bus().writes(rng::STATUS).empty());
    EXPECT_TRUE(bus().writes(rng::CTRL).empty());
}

// A generator that never delivers: the wait ends at the deadline, DATA is
// never read, the word before it is kept.
TEST_F(Rng, NoWordGivesUpAfterTheTimeOut)
{
    Clock clock(1'000, 10);
    bus().set(rng::CTRL, rng::CTRL_RBGEN);
    bus().script(rng::STATUS, {ONE_WORD, 0});
    bus().set(rng::DATA, 0x55);
    std::uint32_t words[2] = {0, 0xAAAA};
    EXPECT_EQ(rng_read(words, 2), -1);
    EXPECT_EQ(words[0], 0x55u);
    EXPECT_EQ(words[1], 0xAAAAu);
    EXPECT_EQ(bus().count(Op::Read, rng::DATA), 1u);
    // The last clock reading is the first at or past its deadline.
    const auto& t = clock.readings();
    ASSERT_GE(t.size(), 2u);
    EXPECT_LT(t[t.size() - 2], t[1] + TIMEOUT_US);
    EXPECT_GE(t.back(), t[1] + TIMEOUT_US);
}

// Nothing asked, or nowhere to put it: no register touched.
TEST_F(Rng, BadArgumentsTouchNothing)
{
    std::uint32_t word = 0;
    EXPECT_EQ(rng_read(&word, 0), 0);
    EXPECT_EQ(rng_read(nullptr, 0), 0);
    EXPECT_EQ(rng_read(nullptr, 1), -1);
    EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());
}

}  // namespace
