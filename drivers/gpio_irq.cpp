// GPIO edge events: the GPIO block's synchronous rising and falling edge
// detection. The BCM2835 raises one IRQ per group of pins: pins 0-27 on
// gpio_int[0] (49), 28-45 on gpio_int[1] (50), 46-53 on gpio_int[2] (51);
// a group's event bits lie in GPEDS0, GPEDS1 or both.
#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/fiq_refusal.h"
#include "drivers/gpio.h"
#include "drivers/irq.h"
#include "drivers/mmio.h"

namespace {

namespace reg = bcm2835::gpio;

constexpr std::int32_t BANKS = 2;  // GPxxx0: pins 0-31, GPxxx1: pins 32-53
constexpr std::int32_t GROUPS = 3;

struct Group {
    std::uint32_t source;
    std::int32_t first_pin, last_pin;
};
constexpr Group GROUP[GROUPS] = {
    {IRQ_GPIO_GROUP_0, 0, 27},
    {IRQ_GPIO_GROUP_1, 28, 45},
    {IRQ_GPIO_GROUP_2, 46, 53},
};
static_assert(GROUP[GROUPS - 1].last_pin == reg::PINS - 1);

constexpr std::int32_t group_of(std::int32_t pin)
{
    std::int32_t g = 0;
    while (pin > GROUP[g].last_pin) ++g;
    return g;
}

// A group's pins as bits of bank 0 or 1.
constexpr std::uint32_t pins_in_bank(const Group& g, std::int32_t bank)
{
    std::uint32_t bits = 0;
    for (std::int32_t pin = g.first_pin; pin <= g.last_pin; ++pin)
        if (pin / reg::PINS_PER_BANK == bank) bits |= 1u << (pin % reg::PINS_PER_BANK);
    return bits;
}
constexpr std::uint32_t GROUP_PINS[GROUPS][BANKS] = {
    {pins_in_bank(GROUP[0], 0), pins_in_bank(GROUP[0], 1)},
    {pins_in_bank(GROUP[1], 0), pins_in_bank(GROUP[1], 1)},
    {pins_in_bank(GROUP[2], 0), pins_in_bank(GROUP[2], 1)},
};
static_assert(GROUP_PINS[0][0] == 0x0FFF'FFFF && GROUP_PINS[0][1] == 0);
static_assert(GROUP_PINS[1][0] == 0xF000'0000 && GROUP_PINS[1][1] == 0x3FFF);
static_assert(GROUP_PINS[2][0] == 0 && GROUP_PINS[2][1] == 0x3F'C000);

// Every kind of detection that sets a pin's event bit.
constexpr mmio::Address DETECT_ENABLES[] = {reg::GPREN0, reg::GPFEN0, reg::GPHEN0,
                                            reg::GPLEN0, reg::GPAREN0, reg::GPAFEN0};

struct PinHandler {
    void (*function)(void* context, std::int32_t pin);
    void* context;
};

PinHandler handlers[reg::PINS];
std::uint32_t enabled[BANKS];  // pins with a handler, per bank
bool attached[GROUPS];
std::int32_t group_numbers[GROUPS] = {0, 1, 2};  // each group's IRQ context

mmio::Address in_bank(mmio::Address reg0, std::int32_t bank) { return reg0 + bank * reg::BANK_STRIDE; }

// A group's IRQ: the events of its pins that have a handler are cleared,
// then each handler runs, lowest pin first. Clearing first keeps an edge
// that comes while a handler runs: it raises the IRQ again. Events of pins
// without a handler (a pin the program polls) stay as they are.
void serve(void* context)
{
    const std::int32_t group = *static_cast<std::int32_t*>(context);
    std::uint32_t events[BANKS] = {};
    for (std::int32_t bank = 0; bank < BANKS; ++bank) {
        const std::uint32_t mine = GROUP_PINS[group][bank] & enabled[bank];
        if (mine == 0) continue;
        events[bank] = mmio::read(in_bank(reg::GPEDS0, bank)) & mine;
        if (events[bank] != 0) mmio::write(in_bank(reg::GPEDS0, bank), events[bank]);
    }
    for (std::int32_t bank = 0; bank < BANKS; ++bank)
        while (events[bank] != 0) {
            const std::int32_t pin = bank * reg::PINS_PER_BANK + __builtin_ctz(events[bank]);
            events[bank] &= events[bank] - 1;
            handlers[pin].function(handlers[pin].context, pin);
        }
}

}  // namespace

int32_t gpio_on_edge(int32_t pin, int32_t edges, void (*handler)(void* context, int32_t pin), void* context)
{
    refuse_in_fiq("gpio_on_edge", __builtin_return_address(0));
    if (pin < 0 || pin >= reg::PINS || edges < GPIO_EDGE_NONE || edges > GPIO_EDGE_BOTH) return -1;
    const bool on = edges != GPIO_EDGE_NONE && handler != nullptr;
    const std::int32_t bank = pin / reg::PINS_PER_BANK;
    const std::int32_t group = group_of(pin);
    const std::uint32_t bit = 1u << (pin % reg::PINS_PER_BANK);
    const std::uint32_t state = irq_save();
    // Detection off while the pin changes, the level and asynchronous kinds
    // too, which would set the same event bit; then an event recorded
    // before is cleared, and only the edges asked for are enabled.
    for (const mmio::Address detect : DETECT_ENABLES) mmio::clear_bits(in_bank(detect, bank), bit);
    mmio::write(in_bank(reg::GPEDS0, bank), bit);
    if (on) {
        handlers[pin] = {handler, context};
        enabled[bank] |= bit;
        if ((edges & GPIO_EDGE_RISING) != 0) mmio::set_bits(in_bank(reg::GPREN0, bank), bit);
        if ((edges & GPIO_EDGE_FALLING) != 0) mmio::set_bits(in_bank(reg::GPFEN0, bank), bit);
    } else {
        handlers[pin] = {};
        enabled[bank] &= ~bit;
    }
    irq_restore(state);
    if (on && !attached[group]) {
        attached[group] = true;
        irq_attach(GROUP[group].source, serve, &group_numbers[group]);
    }
    return 0;
}
