// Expected register traffic of whole call sequences, written out once and
// used twice: the host tests compare the simulated bus against it, and the
// emulator tests compare what QEMU saw the built image do (printed by
// tests/emu/expected_accesses.cpp).
//
// Both buses behave alike for these sequences: GPIO function-select
// registers read back what was written, everything starts at 0, and the
// SPI0 and BSC1 registers always read 0 (QEMU does not model those
// controllers; the host tests make them read 0 the same way).
#pragma once

#include <cstdint>

#include "tests/sim/simbus.h"

namespace sim::expect {

// The pull-clock sequence for one pin: the code into GPPUD, then the pin's
// bit in its bank's GPPUDCLK register, then that register cleared. The
// set-up and hold waits fall between these writes and show in no trace.
Trace pull(int pin, std::uint32_t pud);

// init_gpio: pull-ups on bank 0 through GPPUDCLK0, then every GPFSEL word 0.
Trace init_gpio();

// bringup() from reset: timer, GPIO block, status LED on GPIO16, UART0 at
// 115200 baud on GPIO14 and GPIO15.
Trace bringup();

// tests/image/driver_calls.cpp's driver_calls(), run right after bringup():
// every pull path in both banks with both codes, rejected requests, then
// SPI0 and BSC1 set-up.
Trace driver_calls();

}  // namespace sim::expect
