// GPIO: function select, pulls and levels against the simulated bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "tests/sim/expected_traces.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;
namespace gpio = bcm2835::gpio;

class Gpio : public ::testing::Test {
protected:
    void SetUp() override { bus().reset(); }
    std::mt19937 random_{0x2835};
    std::uint32_t random_word() { return random_(); }
};

// The data sheet's layout: which GPFSEL register holds which pins, three
// bits a pin from bit 0 up.
struct FselBlock {
    mmio::Address reg;
    int first;
    int last;
};
constexpr FselBlock FSEL_BLOCKS[] = {
    {gpio::GPFSEL0, 0, 9},   {gpio::GPFSEL1, 10, 19}, {gpio::GPFSEL2, 20, 29},
    {gpio::GPFSEL3, 30, 39}, {gpio::GPFSEL4, 40, 49}, {gpio::GPFSEL5, 50, 53},
};

// Set, clear and level bank of each pin.
struct Bank {
    mmio::Address set, clr, lev;
    int first;
    int last;
};
constexpr Bank BANKS[] = {
    {gpio::GPSET0, gpio::GPCLR0, gpio::GPLEV0, 0, 31},
    {gpio::GPSET1, gpio::GPCLR1, gpio::GPLEV1, 32, 53},
};

// The shared expectation, which the emulator test also holds the image to:
// GPPUD 2, GPPUDCLK0 all ones then 0, GPFSEL0-5 written 0 in order.
TEST_F(Gpio, InitPullsUpBank0ThenClearsEveryFunctionSelectWord)
{
    init_gpio();
    EXPECT_EQ(bus().trace(), expect::init_gpio());
}

// Every pin 0-53 reaches its own field and nothing else: ALT0 sets 100 in
// it, INPUT clears it, the rest of a random prior word is written back.
TEST_F(Gpio, EveryPinReachesOnlyItsOwnFunctionSelectField)
{
    int pins_seen = 0;
    for (const FselBlock& block : FSEL_BLOCKS) {
        for (int pin = block.first; pin <= block.last; ++pin, ++pins_seen) {
            SCOPED_TRACE("pin " + std::to_string(pin));
            const int shift = 3 * (pin - block.first);
            const std::uint32_t prior = random_word();

            bus().reset();
            bus().set(block.reg, prior);
            pinMode(pin, PIN_ALT0);
            EXPECT_EQ(bus().trace(), (Trace{R(block.reg, prior),
                                            W(block.reg, (prior & ~(7u << shift)) | 4u << shift)}));

            bus().reset();
            bus().set(block.reg, prior);
            pinMode(pin, PIN_INPUT);
            EXPECT_EQ(bus().trace(), (Trace{R(block.reg, prior), W(block.reg, prior & ~(7u << shift))}));
        }
    }
    EXPECT_EQ(pins_seen, gpio::PINS);
}

// Mode -> the field it leaves, from a random prior word: every mode sets the
// field to its code, whatever it held (the pull modes after the pull-clock
// sequence); the word is read once and written once, and no other bit of it
// changes.
TEST_F(Gpio, ModeSetsItsFunctionSelectCodeAndOnlyThatField)
{
    struct ModeCase {
        std::int32_t mode;
        const char* name;
        std::uint32_t code;  // the field afterwards; 000 for the input modes
        std::uint32_t pud;   // GPPUD code of the pull modes, else 0
    };
    const ModeCase cases[] = {
        {PIN_OUTPUT, "OUTPUT", 0b001, 0}, {PIN_INPUT, "INPUT", 0b000, 0},
        {PIN_ALT5, "ALT5", 0b010, 0},     {PIN_ALT4, "ALT4", 0b011, 0},
        {PIN_ALT0, "ALT0", 0b100, 0},     {PIN_ALT1, "ALT1", 0b101, 0},
        {PIN_ALT2, "ALT2", 0b110, 0},     {PIN_ALT3, "ALT3", 0b111, 0},
        {PIN_INPUT_PULLUP, "INPUT_PULLUP", 0b000, 2},
        {PIN_INPUT_PULLDOWN, "INPUT_PULLDOWN", 0b000, 1},
    };
    // One pin per corner of the layout: first field, a middle field, the
    // top field of a word, bank 1, the last pin.
    const struct {
        int pin;
        mmio::Address reg;
        int shift;
    } pins[] = {{0, gpio::GPFSEL0, 0}, {27, gpio::GPFSEL2, 21}, {39, gpio::GPFSEL3, 27},
                {32, gpio::GPFSEL3, 6}, {53, gpio::GPFSEL5, 9}};

    for (const ModeCase& c : cases) {
        for (const auto& p : pins) {
            for (int round = 0; round < 8; ++round) {
                const std::uint32_t prior = random_word();
                SCOPED_TRACE(std::string(c.name) + " on pin " + std::to_string(p.pin) +
                             ", prior word " + std::to_string(prior));
                const std::uint32_t field = 7u << p.shift;
                const std::uint32_t after = (prior & ~field) | c.code << p.shift;

                Trace expected = c.pud != 0 ? expect::pull(p.pin, c.pud) : Trace{};
                expected.push_back(R(p.reg, prior));
                expected.push_back(W(p.reg, after));

                bus().reset();
                bus().set(p.reg, prior);
                pinMode(p.pin, c.mode);
                EXPECT_EQ(bus().trace(), expected);
            }
        }
    }
}

// A pin moves straight from any function to any other: ALT0 to OUTPUT
// gives output (not ALT1), ALT2 to ALT1 gives ALT1 (not ALT3).
TEST_F(Gpio, EveryFunctionReplacesEveryOther)
{
    for (std::uint32_t before = 0; before < 8; ++before) {
        for (std::int32_t mode = PIN_OUTPUT; mode <= PIN_INPUT_PULLDOWN; ++mode) {
            SCOPED_TRACE("field " + std::to_string(before) + ", mode " + std::to_string(mode));
            bus().reset();
            bus().set(gpio::GPFSEL1, before << 12);  // pin 14
            pinMode(14, mode);
            const std::uint32_t expected = mode == PIN_OUTPUT ? 0b001u
                                           : mode == PIN_INPUT || mode >= PIN_INPUT_PULLUP
                                               ? 0b000u
                                               : static_cast<std::uint32_t>(mode);
            EXPECT_EQ(bus().value(gpio::GPFSEL1), expected << 12);
        }
    }
}

// The UART's hand-over: whatever the field held, the pull-down pass leaves
// 000 and ALT0 then leaves 100.
TEST_F(Gpio, PullDownThenAlt0LeavesAlt0WithTheExactTrace)
{
    const std::uint32_t prior = random_word() | 0b011u << 12;  // pin 14 in alternate function 4
    bus().set(gpio::GPFSEL1, prior);
    pinMode(14, PIN_INPUT_PULLDOWN);
    pinMode(14, PIN_ALT0);
    const std::uint32_t cleared = prior & ~(7u << 12);
    EXPECT_EQ(bus().trace(), (Trace{W(gpio::GPPUD, 1), W(gpio::GPPUDCLK0, 1u << 14),
                                    W(gpio::GPPUDCLK0, 0), R(gpio::GPFSEL1, prior),
                                    W(gpio::GPFSEL1, cleared), R(gpio::GPFSEL1, cleared),
                                    W(gpio::GPFSEL1, cleared | 0b100u << 12)}));
}

// A pull request clocks the pin's own bit in its own bank: pins 32-53 go
// through GPPUDCLK1, so pin 32 never pulls pin 0. The function select is
// left alone.
TEST_F(Gpio, PullRequestClocksThePinsBitInItsOwnBank)
{
    const struct {
        int pin;
        mmio::Address clock;
        std::uint32_t bit;
    } cases[] = {{0, gpio::GPPUDCLK0, 1u << 0},
                 {31, gpio::GPPUDCLK0, 1u << 31},
                 {32, gpio::GPPUDCLK1, 1u << 0},
                 {53, gpio::GPPUDCLK1, 1u << 21}};
    for (const auto& c : cases) {
        for (const auto& [mode, pud] : {std::pair{PIN_INPUT_PULLUP, 2u}, {PIN_INPUT_PULLDOWN, 1u}}) {
            SCOPED_TRACE("pin " + std::to_string(c.pin) + " mode " + std::to_string(mode));
            bus().reset();
            setPullUpDown(c.pin, mode);
            EXPECT_EQ(bus().trace(), (Trace{W(gpio::GPPUD, pud), W(c.clock, c.bit), W(c.clock, 0)}));
        }
    }
}

// Every pin 0-53 drives and reads its own bit of its own bank; a read
// gives 0 or 1, never the bit's weight, and ignores the other pins.
TEST_F(Gpio, EveryPinDrivesAndReadsItsOwnBankBit)
{
    for (const Bank& bank : BANKS) {
        for (int pin = bank.first; pin <= bank.last; ++pin) {
            SCOPED_TRACE("pin " + std::to_string(pin));
            const std::uint32_t bit = 1u << (pin - bank.first);

            bus().reset();
            digitalWrite(pin, HIGH);
            digitalWrite(pin, LOW);
            EXPECT_EQ(bus().trace(), (Trace{W(bank.set, bit), W(bank.clr, bit)}));

            bus().reset();
            bus().set(bank.lev, bit);
            EXPECT_EQ(digitalRead(pin), 1);
            bus().set(bank.lev, ~bit);
            EXPECT_EQ(digitalRead(pin), 0);
            EXPECT_EQ(bus().trace(), (Trace{R(bank.lev, bit), R(bank.lev, ~bit)}));
        }
    }
}

}  // namespace
