#include "startup/bringup.h"

#include "drivers/gpio.h"
#include "drivers/serial.h"
#include "drivers/timer.h"
#include "startup/startup.h"

namespace {
constexpr int32_t STATUS_LED = 16;       // the board's LED, lit when the pin is low
constexpr int32_t CONSOLE_BAUD = 115200;
}  // namespace

// The order matters: driver and library state lives in the zero-initialised
// data; init_gpio resets the pulls and functions before any pin is set; the
// pin is an output before it is driven; UART0 is ready last, for main's
// first byte.
void bringup(void)
{
    clearBss();
    init_syst();
    init_gpio();
    pinMode(STATUS_LED, PIN_OUTPUT);
    digitalWrite(STATUS_LED, LOW);
    Serial_begin(CONSOLE_BAUD);  // a rate of the table: cannot fail
}
