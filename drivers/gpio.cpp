// GPIO: function select, pulls and levels of the BCM2835's 54 GPIO lines.
//
// The unit keeps no variables: all of its state lives in the GPIO registers.
#include "drivers/gpio.h"

#include <bit>
#include <cstdint>
#include <climits>

#include "drivers/bcm2835.h"
#include "drivers/mmio.h"

namespace {

namespace reg = bcm2835::gpio;
using bcm2835::Reg;

// Registers of one kind (GPFSELn, GPSETn, ...) follow each other word by word.
constexpr Reg WORD_BYTES = sizeof(std::uint32_t);
// A function-select field is three bits wide; ten fields fill bits 29-0.
constexpr int FSEL_BITS = std::bit_width(reg::FSEL_FIELD);
// The set, clear, level and pull-clock registers hold one bit per pin, 32 pins a bank.
constexpr int BANK_PINS = sizeof(std::uint32_t) * CHAR_BIT;

static_assert(FSEL_BITS * reg::PINS_PER_FSEL <= BANK_PINS);
static_assert(reg::GPFSEL0 + 5 * WORD_BYTES == reg::GPFSEL5);
static_assert(reg::PINS <= 2 * BANK_PINS);

// The pull control needs 150 core cycles of set-up before its clock is
// asserted and 150 of hold before it is removed. Counted, not timed: the
// timer is not needed for it, and the count errs on the long side because
// each iteration takes more than one cycle.
constexpr int PULL_SETTLE_ITERATIONS = 150;

constexpr std::uint32_t ALL_PINS = ~std::uint32_t{0};
constexpr std::uint32_t NO_PINS = 0;

// The pull a mode applies before it sets the pin's field, as its GPPUD code.
enum class Pull : std::uint32_t {
    None = 0,
    Up = reg::PUD_UP,
    Down = reg::PUD_DOWN,
};

struct ModeRule {
    std::int32_t mode;
    std::uint32_t fsel;  // function-select code the pin's field ends holding
    Pull pull;           // applied first, through the pull-clock sequence
};

// Indexed by the mode value.
constexpr ModeRule MODE_RULES[] = {
    {PIN_OUTPUT, reg::FSEL_OUTPUT, Pull::None},
    {PIN_INPUT, reg::FSEL_INPUT, Pull::None},
    {PIN_ALT5, reg::FSEL_ALT5, Pull::None},
    {PIN_ALT4, reg::FSEL_ALT4, Pull::None},
    {PIN_ALT0, reg::FSEL_ALT0, Pull::None},
    {PIN_ALT1, reg::FSEL_ALT1, Pull::None},
    {PIN_ALT2, reg::FSEL_ALT2, Pull::None},
    {PIN_ALT3, reg::FSEL_ALT3, Pull::None},
    {PIN_INPUT_PULLUP, reg::FSEL_INPUT, Pull::Up},
    {PIN_INPUT_PULLDOWN, reg::FSEL_INPUT, Pull::Down},
};
constexpr std::int32_t MODES = sizeof MODE_RULES / sizeof MODE_RULES[0];

constexpr bool rules_indexed_by_mode()
{
    for (std::int32_t m = 0; m < MODES; ++m)
        if (MODE_RULES[m].mode != m) return false;
    return true;
}
static_assert(rules_indexed_by_mode());
// For the alternate functions the mode value is itself the field code.
static_assert(MODE_RULES[PIN_ALT5].fsel == PIN_ALT5 && MODE_RULES[PIN_ALT3].fsel == PIN_ALT3);

constexpr bool valid_pin(std::int32_t pin) { return pin >= 0 && pin < reg::PINS; }
constexpr bool valid_mode(std::int32_t mode) { return mode >= 0 && mode < MODES; }

// Bank of a pin: bank 0 holds pins 0-31 (bit pin), bank 1 pins 32-53 (bit pin - 32).
constexpr Reg bank_reg(Reg bank0, std::int32_t pin)
{
    return bank0 + static_cast<Reg>(pin / BANK_PINS) * WORD_BYTES;
}
constexpr std::uint32_t bank_bit(std::int32_t pin) { return 1u << (pin % BANK_PINS); }

static_assert(bank_reg(reg::GPSET0, 32) == reg::GPSET1 && bank_reg(reg::GPCLR0, 53) == reg::GPCLR1);
static_assert(bank_reg(reg::GPLEV0, 31) == reg::GPLEV0 && bank_reg(reg::GPPUDCLK0, 32) == reg::GPPUDCLK1);

constexpr Reg fsel_reg(std::int32_t pin)
{
    return reg::GPFSEL0 + static_cast<Reg>(pin / reg::PINS_PER_FSEL) * WORD_BYTES;
}
constexpr int fsel_shift(std::int32_t pin) { return FSEL_BITS * (pin % reg::PINS_PER_FSEL); }

static_assert(fsel_reg(9) == reg::GPFSEL0 && fsel_shift(9) == 27);
static_assert(fsel_reg(53) == reg::GPFSEL5 && fsel_shift(53) == 9);

// The set-up or hold time of the pull control: a counted loop of no-ops that
// the optimiser must keep (the asm is volatile), reading no timer.
void pull_settle()
{
    for (int i = 0; i < PULL_SETTLE_ITERATIONS; ++i) asm volatile("nop");
}

// GPPUD already holds the code to apply. Clocking the pin's bit latches the
// code into that pin alone; every other pin keeps its pull. GPPUD is left
// holding the code.
void pull_clock(std::int32_t pin)
{
    const Reg clock = bank_reg(reg::GPPUDCLK0, pin);
    pull_settle();
    mmio::write(clock, bank_bit(pin));
    pull_settle();
    mmio::write(clock, NO_PINS);
}

void apply_pull(std::int32_t pin, Pull pull)
{
    mmio::write(reg::GPPUD, static_cast<std::uint32_t>(pull));
    pull_clock(pin);
}

}  // namespace

void init_gpio(void)
{
    // Pull-ups on pins 0-31 through the bank-0 clock, all at once.
    mmio::write(reg::GPPUD, reg::PUD_UP);
    pull_settle();
    mmio::write(reg::GPPUDCLK0, ALL_PINS);
    pull_settle();
    mmio::write(reg::GPPUDCLK0, NO_PINS);

    // Every field 000: every pin an input. Whole words, no read first.
    for (Reg fsel = reg::GPFSEL0; fsel <= reg::GPFSEL5; fsel += WORD_BYTES)
        mmio::write(fsel, reg::FSEL_INPUT);
}

void pinMode(int32_t pin, int32_t mode)
{
    if (!valid_pin(pin) || !valid_mode(mode)) return;

    const ModeRule& rule = MODE_RULES[mode];
    const int shift = fsel_shift(pin);

    if (rule.pull != Pull::None) apply_pull(pin, rule.pull);
    // The whole field is written, so the pin leaves whatever function it had:
    // ORing a code into a field that is not 000 would select a third one.
    mmio::set_field(fsel_reg(pin), reg::FSEL_FIELD << shift, rule.fsel << shift);
}

void setPullUpDown(int32_t pin, int32_t mode)
{
    if (!valid_pin(pin)) return;
    if (mode != PIN_INPUT_PULLUP && mode != PIN_INPUT_PULLDOWN) return;
    apply_pull(pin, MODE_RULES[mode].pull);
}

void digitalWrite(int32_t pin, int32_t level)
{
    if (!valid_pin(pin)) return;
    // GPSET and GPCLR act only on the bits written as 1: no read needed.
    switch (level) {
    case HIGH: mmio::write(bank_reg(reg::GPSET0, pin), bank_bit(pin)); break;
    case LOW: mmio::write(bank_reg(reg::GPCLR0, pin), bank_bit(pin)); break;
    default: break;
    }
}

int32_t digitalRead(int32_t pin)
{
    if (!valid_pin(pin)) return -1;
    return (mmio::read(bank_reg(reg::GPLEV0, pin)) & bank_bit(pin)) != 0 ? HIGH : LOW;
}
