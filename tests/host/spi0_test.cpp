// SPI0 master: exact register traffic on the simulated bus, and whole
// conversations with devices behind the SPI0 controller model.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "drivers/spi0.h"
#include "tests/sim/pin_function.h"
#include "tests/sim/simbus.h"
#include "tests/sim/spi0_model.h"

namespace {

using namespace sim;
namespace spi = bcm2835::spi0;
namespace gpio = bcm2835::gpio;

constexpr std::int32_t CS_OTHER = 2;

void reset_driver()
{
    SPI0_BEGIN = 0;
    BIT_ORDER = MSB_FIRST;
    SS_PORT = -1;
}

// pinMode(pin, PIN_ALT0) as the bus sees it: the pin's GPFSEL word read,
// then written back with 100 in the pin's three bits.
class FselTraffic {
public:
    void alt0(Trace& trace, int pin)
    {
        const mmio::Address reg = gpio::GPFSEL0 + 4 * static_cast<mmio::Address>(pin / 10);
        const std::uint32_t before = words_[reg];
        const int shift = 3 * (pin % 10);
        const std::uint32_t after = (before & ~(gpio::FSEL_FIELD << shift)) | gpio::FSEL_ALT0 << shift;
        trace.push_back(R(reg, before));
        trace.push_back(W(reg, after));
        words_[reg] = after;
    }

private:
    std::map<mmio::Address, std::uint32_t> words_;
};

class Spi0Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus().reset();
        reset_driver();
    }
};

struct BeginCase {
    std::int32_t cs;
    std::vector<int> pins;               // routed to ALT0, in order
    std::optional<std::uint32_t> field;  // chip-select field ORed into CS
};

TEST_F(Spi0Trace, BeginRoutesPinsSelectsChipAndResetsController)
{
    const BeginCase cases[] = {
        {0, {9, 10, 11, 8}, spi::CS_CS0},
        {1, {9, 10, 11, 7}, spi::CS_CS1},
        {CS_OTHER, {9, 10, 11}, std::nullopt},
        {-1, {9, 10, 11}, std::nullopt},
        {std::numeric_limits<std::int32_t>::max(), {9, 10, 11}, std::nullopt},
    };
    for (const BeginCase& c : cases) {
        SCOPED_TRACE("chip select " + std::to_string(c.cs));
        bus().reset();
        reset_driver();

        Trace expected;
        FselTraffic fsel;
        for (int pin : c.pins) fsel.alt0(expected, pin);
        expected.push_back(W(spi::CS, 0));
        const std::uint32_t field = c.field.value_or(spi::CS_CS0);
        if (c.field) expected.insert(expected.end(), {R(spi::CS, 0), W(spi::CS, field)});
        expected.insert(expected.end(), {R(spi::CS, field), W(spi::CS, field | spi::CS_CLEAR),
                                         W(spi::CLK, 0)});

        EXPECT_EQ(SPI0_begin(c.cs), 0);
        EXPECT_EQ(bus().trace(), expected);
        EXPECT_EQ(SS_PORT, c.cs);
        EXPECT_EQ(SPI0_BEGIN, 1);
    }
}

TEST_F(Spi0Trace, TransferPollsEachStatusBitInTurn)
{
    SPI0_BEGIN = 1;
    constexpr std::uint32_t idle = spi::CS_CS1 | spi::CS_CPOL;
    constexpr std::uint32_t active = idle | spi::CS_TA;
    bus().script(spi::CS, {idle, active, active, active | spi::CS_TXD, active,
                           active | spi::CS_RXD, active, active | spi::CS_DONE, active | spi::CS_DONE});
    bus().script(spi::FIFO, {0x15A});  // bits above 7 are not part of the byte

    EXPECT_EQ(SPI0_transfer(0xC3), 0x5A);
    EXPECT_EQ(bus().trace(),
              (Trace{R(spi::CS, idle), W(spi::CS, active),                          // TA
                     R(spi::CS, active), W(spi::CS, active | spi::CS_CLEAR),        // CLEAR
                     R(spi::CS, active), R(spi::CS, active | spi::CS_TXD),          // until TXD
                     W(spi::FIFO, 0xC3),
                     R(spi::CS, active), R(spi::CS, active | spi::CS_RXD),          // until RXD
                     R(spi::FIFO, 0x15A),
                     R(spi::CS, active), R(spi::CS, active | spi::CS_DONE),         // until DONE
                     R(spi::CS, active | spi::CS_DONE), W(spi::CS, idle | spi::CS_DONE)}));  // TA off
}

TEST_F(Spi0Trace, TransferOutsideBeginAndEndTouchesNothing)
{
    EXPECT_EQ(SPI0_transfer(0xFF), 0);
    SPI0_begin(0);
    SPI0_end();
    EXPECT_EQ(SPI0_BEGIN, 0);
    bus().clear_trace();
    EXPECT_EQ(SPI0_transfer(0xFF), 0);
    SPI0_setBitOrder(LSB_FIRST);
    EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());
}

// CPOL and CPHA end holding exactly the mode, whatever CS held: one read,
// one write, every other bit of CS written back as read.
TEST_F(Spi0Trace, DataModeSetsCpolAndCphaAndKeepsTheRestOfCs)
{
    const std::uint32_t mode_bits[] = {0, spi::CS_CPHA, spi::CS_CPOL, spi::CS_CPOL | spi::CS_CPHA};
    const std::uint32_t priors[] = {0, spi::CS_CPOL | spi::CS_CPHA, 0xFFFFFFFF, 0x00C1'00B1, spi::CS_CPHA};
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        for (std::uint32_t prior : priors) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", CS " + std::to_string(prior));
            bus().reset();
            bus().set(spi::CS, prior);
            SPI0_setDataMode(mode);
            const std::uint32_t after = (prior & ~(spi::CS_CPOL | spi::CS_CPHA)) | mode_bits[mode];
            EXPECT_EQ(bus().trace(), (Trace{R(spi::CS, prior), W(spi::CS, after)}));
        }
    }
}

TEST_F(Spi0Trace, OutOfRangeDataModesTouchNothing)
{
    for (std::uint32_t mode : {4u, 5u, 0x80000000u, 0xFFFFFFFFu}) {
        SPI0_setDataMode(mode);
        EXPECT_TRUE(bus().trace().empty()) << "mode " << mode << "\n" << to_string(bus().trace());
    }
}

// Clock divisors: the powers of two the controller documents, 65536 as its
// CDIV 0, and 0 as itself; anything else leaves CLK alone. 1 is odd: the
// controller would drop its bit 0 and run at the slowest clock.
TEST_F(Spi0Trace, ClockDividerTakesPowersOfTwoUpTo65536)
{
    struct Case {
        std::uint32_t divisor;
        std::optional<std::uint32_t> cdiv;
    };
    const Case cases[] = {
        {1, std::nullopt}, {2, 2},          {256, 256},      {32768, 32768},
        {65536, 0},      {0, 0},          {3, std::nullopt}, {100, std::nullopt},
        {65535, std::nullopt}, {131072, std::nullopt}, {0x80000000, std::nullopt},
        {0xFFFFFFFF, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("divisor " + std::to_string(c.divisor));
        bus().reset();
        SPI0_setClockDivider(c.divisor);
        EXPECT_EQ(bus().trace(), c.cdiv ? Trace{W(spi::CLK, *c.cdiv)} : Trace{});
    }
}

TEST(Spi0BitReversal, ChangeBitOrderReversesTheLowByteOfEveryValue)
{
    for (std::uint32_t v = 0; v <= 0xFF; ++v) {
        std::string bits = std::bitset<8>(v).to_string();
        std::reverse(bits.begin(), bits.end());
        const auto expected = static_cast<std::uint8_t>(std::bitset<8>(bits).to_ulong());
        EXPECT_EQ(changeBitOrder(v), expected) << "value " << v;
        EXPECT_EQ(changeBitOrder(v | 0x100), expected) << "value " << v;
        EXPECT_EQ(changeBitOrder(v | 0xFFFFFF00), expected) << "value " << v;
    }
}

// Conversations with devices behind the controller model.
class Spi0Bus : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus().reset();
        reset_driver();
        model_ = std::make_unique<Spi0Model>();
    }
    void TearDown() override { EXPECT_TRUE(model_->faults().empty()) << fault_text(); }

    std::string fault_text() const
    {
        std::string text;
        for (const std::string& f : model_->faults()) text += f + "\n";
        return text;
    }

    // A device that answers every byte with a fixed reply.
    Spi0Model::Device answer(std::uint8_t reply)
    {
        return [reply](const SpiFrame&) { return reply; };
    }

    std::unique_ptr<Spi0Model> model_;
};

TEST_F(Spi0Bus, DataModesReachTheWire)
{
    model_->attach(0, answer(0));
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        SPI0_begin(0);
        SPI0_setDataMode(mode);
        SPI0_transfer(0x42);
        EXPECT_EQ(model_->frames().back().data_mode, static_cast<int>(mode));
    }
    // Each mode replaces the one before (3 then 0 gives 0, 1 then 2 gives 2);
    // a mode above 3 leaves the mode as it was.
    SPI0_begin(0);
    for (std::uint32_t before = 0; before < 4; ++before) {
        for (std::uint32_t mode = 0; mode < 4; ++mode) {
            SPI0_setDataMode(before);
            SPI0_setDataMode(mode);
            SPI0_transfer(0x42);
            EXPECT_EQ(model_->frames().back().data_mode, static_cast<int>(mode)) << "after mode " << before;
            SPI0_setDataMode(7);
            SPI0_transfer(0x42);
            EXPECT_EQ(model_->frames().back().data_mode, static_cast<int>(mode)) << "mode 7 ignored";
        }
    }
}

TEST_F(Spi0Bus, BitOrderDecidesWhichBitIsOnTheWireFirst)
{
    struct Case {
        std::int32_t order;
        std::uint8_t sent;
        const char* wire;           // MOSI bits, first one first
        std::uint8_t device_reply;  // MISO, first bit in bit 7
        std::uint8_t returned;
    };
    const Case cases[] = {
        {MSB_FIRST, 0x01, "00000001", 0x80, 0x80},
        {LSB_FIRST, 0x01, "10000000", 0x80, 0x01},
        {LSB_FIRST, 0xA0, "00000101", 0x3C, 0x3C},
        {-7, 0x12, "01001000", 0x01, 0x80},  // any non-zero order is LSB first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " byte " + std::to_string(c.sent));
        model_->attach(0, answer(c.device_reply));
        SPI0_setBitOrder(c.order);  // kept through SPI0_begin and SPI0_end
        SPI0_begin(0);
        SPI0_end();
        SPI0_begin(0);
        EXPECT_EQ(SPI0_transfer(c.sent), c.returned);
        EXPECT_EQ(model_->frames().back().mosi_on_wire(), c.wire);
    }
}

TEST_F(Spi0Bus, ChipSelectNumberPicksTheDevice)
{
    std::vector<std::uint8_t> seen[2];
    for (int cs : {0, 1}) {
        model_->attach(cs, [&seen, cs](const SpiFrame& f) {
            seen[cs].push_back(f.mosi);
            return static_cast<std::uint8_t>(0xC0 + cs);
        });
    }
    struct Case {
        std::int32_t cs;
        int device;  // -1: none
    };
    const Case cases[] = {{0, 0}, {1, 1}, {CS_OTHER, -1}, {-1, -1}, {1000, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("chip select " + std::to_string(c.cs));
        // Back to inputs between cases, so only this case's CE pin is routed.
        bus().set(gpio::GPFSEL0, 0);
        seen[0].clear();
        seen[1].clear();

        SPI0_begin(c.cs);
        const std::uint8_t reply = SPI0_transfer(0x3E);
        if (c.device < 0) {
            EXPECT_EQ(reply, Spi0Model::MISO_IDLE);
            EXPECT_TRUE(seen[0].empty() && seen[1].empty());
        } else {
            EXPECT_EQ(reply, 0xC0 + c.device);
            EXPECT_EQ(seen[c.device], std::vector<std::uint8_t>{0x3E});
            EXPECT_TRUE(seen[1 - c.device].empty());
        }
        EXPECT_FALSE(model_->chip_select_asserted());
    }
}

// A pin that held another function is still handed to SPI0: GPIO8 made an
// output before SPI0_begin(0) ends in ALT0 and carries CE0.
TEST_F(Spi0Bus, ChipSelectPinIsTakenFromWhateverFunctionItHad)
{
    model_->attach(0, answer(0x5C));
    for (std::int32_t prior : {PIN_OUTPUT, PIN_ALT1, PIN_ALT3, PIN_ALT5}) {
        SCOPED_TRACE("GPIO8 and the bus pins in mode " + std::to_string(prior));
        for (int pin : {8, 9, 10, 11}) pinMode(pin, prior);
        SPI0_begin(0);
        for (int pin : {8, 9, 10, 11}) EXPECT_TRUE(in_alt0(pin)) << "GPIO" << pin;
        EXPECT_EQ(SPI0_transfer(0x11), 0x5C);
    }
}

// Full duplex: a shift-register device hands back the byte it received
// before; each transfer returns the previous byte sent.
TEST_F(Spi0Bus, ConversationIsFullDuplexOneBytePerChipSelect)
{
    std::uint8_t held = 0x00;
    model_->attach(1, [&held](const SpiFrame& f) { return std::exchange(held, f.mosi); });
    model_->set_shift_reads(5);
    SPI0_begin(1);
    SPI0_setDataMode(3);
    SPI0_setClockDivider(64);

    const std::uint8_t sent[] = {0x9F, 0x00, 0xFF, 0x5A, 0xA5};
    std::uint8_t expected = 0x00;
    for (std::uint8_t byte : sent) {
        EXPECT_EQ(SPI0_transfer(byte), expected);
        EXPECT_FALSE(model_->chip_select_asserted());
        expected = byte;
    }
    ASSERT_EQ(model_->frames().size(), std::size(sent));
    for (const SpiFrame& f : model_->frames()) EXPECT_EQ(f.data_mode, 3);
    EXPECT_EQ(model_->divisor(), 64u);
}

}  // namespace
