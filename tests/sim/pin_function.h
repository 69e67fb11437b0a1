// The function a GPIO pin is switched to, as the GPFSEL registers on the
// simulated bus hold it: what a controller model checks before it lets a
// signal reach the pins.
#pragma once

#include <cstdint>

#include "drivers/bcm2835.h"
#include "tests/sim/simbus.h"

namespace sim {

inline std::uint32_t pin_function(int pin)
{
    namespace g = bcm2835::gpio;
    constexpr int FIELD_BITS = 3;
    const mmio::Address fsel = g::GPFSEL0 + 4 * static_cast<mmio::Address>(pin / g::PINS_PER_FSEL);
    return (bus().value(fsel) >> (FIELD_BITS * (pin % g::PINS_PER_FSEL))) & g::FSEL_FIELD;
}

inline bool in_alt0(int pin) { return pin_function(pin) == bcm2835::gpio::FSEL_ALT0; }

}  // namespace sim
