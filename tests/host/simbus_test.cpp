// The simulated bus behind drivers/mmio.h: what every driver test relies on.
#include <gtest/gtest.h>

#include "drivers/bcm2835.h"
#include "drivers/mmio.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;
namespace gpio = bcm2835::gpio;
namespace uart0 = bcm2835::uart0;

// Pins down what driver tests take for granted about the simulated bus: accesses made through mmio
// are traced in order, and a read is answered from a stored value, a script or a callback. Tests
// set up a register through bus(), act through mmio, then inspect the trace or the stored value.
// The bus is shared, so each test starts by resetting it.
class SimBus : public ::testing::Test {
protected:
    void SetUp() override { bus().reset(); }
};

TEST_F(SimBus, RecordsEveryAccessInOrderAndReadsBackWrites)
{
    EXPECT_EQ(mmio::read(gpio::GPFSEL1), 0u);  // unset registers read 0
    mmio::write(gpio::GPFSEL1, 0x40000);
    mmio::set_bits(gpio::GPFSEL1, 0x1);
    mmio::clear_bits(gpio::GPFSEL1, 0x40000);
    // Setting and clearing bits each cost a read and a write: 0x40000 gains bit 0 to give 0x40001,
    // then loses bit 18 to give 0x1.
    EXPECT_EQ(bus().trace(), (Trace{R(gpio::GPFSEL1, 0), W(gpio::GPFSEL1, 0x40000),
                                    R(gpio::GPFSEL1, 0x40000), W(gpio::GPFSEL1, 0x40001),
                                    R(gpio::GPFSEL1, 0x40001), W(gpio::GPFSEL1, 0x1)}));
    EXPECT_EQ(bus().value(gpio::GPFSEL1), 0x1u);
    EXPECT_EQ(bus().writes(gpio::GPFSEL1), (std::vector<std::uint32_t>{0x40000, 0x40001, 0x1}));
    EXPECT_EQ(bus().count(Op::Read, gpio::GPFSEL1), 3u);
}

TEST_F(SimBus, ScriptServesValuesInTurnThenRepeatsTheLastAndSurvivesWrites)
{
    bus().script(uart0::FR, {uart0::FR_TXFF, uart0::FR_TXFF, 0});
    EXPECT_EQ(mmio::read(uart0::FR), uart0::FR_TXFF);
    mmio::write(uart0::FR, 0xABCD);  // does not disturb the script
    EXPECT_EQ(mmio::read(uart0::FR), uart0::FR_TXFF);
    EXPECT_EQ(mmio::read(uart0::FR), 0u);
    EXPECT_EQ(mmio::read(uart0::FR), 0u);
    // The written value is stored although reads keep coming from the script.
    EXPECT_EQ(bus().value(uart0::FR), 0xABCDu);
}

TEST_F(SimBus, CallbacksModelReadsAndObserveWrites)
{
    std::uint32_t counter = 41;
    std::vector<std::uint32_t> sent;
    bus().on_read(uart0::DR, [&] { return ++counter; });
    bus().on_write(uart0::DR, [&](std::uint32_t v) { sent.push_back(v); });
    EXPECT_EQ(mmio::read(uart0::DR), 42u);
    EXPECT_EQ(mmio::read(uart0::DR), 43u);
    mmio::write(uart0::DR, 'a');
    EXPECT_EQ(sent, std::vector<std::uint32_t>{'a'});
    EXPECT_EQ(bus().trace().back(), W(uart0::DR, 'a'));
}

TEST_F(SimBus, FailureMessagesNameTheRegister)
{
    EXPECT_EQ(to_string(W(gpio::GPFSEL1, 0x40000)), "GPFSEL1 write 0x00040000");
    EXPECT_EQ(to_string(R(uart0::FR, 0x10)), "UART0 FR read 0x00000010");
    // An address without a known name is printed as a number.
    EXPECT_EQ(to_string(R(0x20000000, 1)), "0x20000000 read 0x00000001");
    EXPECT_EQ(::testing::PrintToString(W(bcm2835::bsc1::S, 0x302)), "BSC1 S write 0x00000302");
}

TEST_F(SimBus, ResetForgetsModelsAndTrace)
{
    bus().set(gpio::GPLEV0, 0xFFFFFFFF);
    bus().on_read(gpio::GPLEV1, [] { return 7u; });
    // Puts an entry in the trace, so that finding it empty after the reset proves something.
    mmio::read(gpio::GPLEV0);
    bus().reset();
    EXPECT_TRUE(bus().trace().empty());
    EXPECT_EQ(mmio::read(gpio::GPLEV0), 0u);
    // 0 rather than 7 shows that the callback is gone too.
    EXPECT_EQ(mmio::read(gpio::GPLEV1), 0u);
}

}  // namespace
