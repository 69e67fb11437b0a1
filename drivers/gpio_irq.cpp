// GPIO edge events: the GPIO block's synchronous rising and falling edge
// detection, one IRQ per bank of 32 pins (pins 32-53 in bank 1).
#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "drivers/irq.h"
#include "drivers/mmio.h"

namespace {

namespace reg = bcm2835::gpio;

constexpr std::int32_t BANKS = 2;
constexpr std::uint32_t BANK_SOURCE[BANKS] = {IRQ_GPIO_BANK_0, IRQ_GPIO_BANK_1};

struct PinHandler {
    void (*function)(void* context, std::int32_t pin);
    void* context;
};

PinHandler handlers[reg::PINS];
std::uint32_t enabled[BANKS];  // pins with a handler, per bank
bool attached[BANKS];
std::int32_t bank_numbers[BANKS] = {0, 1};  // each bank's IRQ context

mmio::Address in_bank(mmio::Address reg0, std::int32_t bank) { return reg0 + bank * reg::BANK_STRIDE; }

// A bank's IRQ: the events of pins with a handler are cleared, then each
// handler runs, lowest pin first. Clearing first keeps an edge that comes
// while a handler runs: it raises the IRQ again.
void serve(void* context)
{
    const std::int32_t bank = *static_cast<std::int32_t*>(context);
    std::uint32_t events = mmio::read(in_bank(reg::GPEDS0, bank)) & enabled[bank];
    mmio::write(in_bank(reg::GPEDS0, bank), events);
    while (events != 0) {
        const std::int32_t pin = bank * reg::PINS_PER_BANK + __builtin_ctz(events);
        events &= events - 1;
        handlers[pin].function(handlers[pin].context, pin);
    }
}

}  // namespace

int32_t gpio_on_edge(int32_t pin, int32_t edges, void (*handler)(void* context, int32_t pin), void* context)
{
    if (pin < 0 || pin >= reg::PINS || edges < GPIO_EDGE_NONE || edges > GPIO_EDGE_BOTH) return -1;
    const bool on = edges != GPIO_EDGE_NONE && handler != nullptr;
    const std::int32_t bank = pin / reg::PINS_PER_BANK;
    const std::uint32_t bit = 1u << (pin % reg::PINS_PER_BANK);
    const std::uint32_t state = irq_save();
    // Detection off while the pin changes; then an event recorded before
    // is cleared, and only the edges asked for are enabled.
    mmio::clear_bits(in_bank(reg::GPREN0, bank), bit);
    mmio::clear_bits(in_bank(reg::GPFEN0, bank), bit);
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
    if (on && !attached[bank]) {
        attached[bank] = true;
        irq_attach(BANK_SOURCE[bank], serve, &bank_numbers[bank]);
    }
    return 0;
}
