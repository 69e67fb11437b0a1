// Bring-up of firmware images: the benchmark's bringup, but with the board
// taken from the VideoCore, so that the status LED is the model's own and
// UART0's divisors fit the UART clock the board really runs at.
#include <stdint.h>

#include "drivers/board.h"
#include "drivers/gpio.h"
#include "drivers/serial.h"
#include "drivers/timer.h"
#include "startup/firmware.h"
#include "startup/startup.h"

namespace {
constexpr int32_t CONSOLE_BAUD = 115200;
constexpr int32_t LIT = 1;
constexpr char NO_BOARD_WARNING[] =
    "warning: the VideoCore did not report the board; assuming a 3 MHz UART clock and a 150 MHz core clock\n";
}  // namespace

// The order matters: driver state lives in the zero-initialised data;
// init_gpio resets pulls and functions before any pin is set; the mailbox
// waits on the timer; the LED pin is an output before it is driven, and no
// other pin is; UART0 is ready last, for the warning and main's first byte.
void lubench_firmware_bringup(void)
{
    clearBss();
    init_syst();
    init_gpio();
    const int32_t missing = board_init();
    const int32_t led = board_led_pin();
    if (led >= 0) {
        pinMode(led, PIN_OUTPUT);
        board_set_led(LIT);
    }
    // The board's clock, or the 3 MHz default: either gives valid divisors.
    Serial_beginClock(CONSOLE_BAUD, board_uart_clock_hz());
    if (missing != 0) uart0_puts(NO_BOARD_WARNING);
}
