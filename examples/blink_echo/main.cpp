// Blinks the status LED (GPIO16, lit when low) every 250 ms and echoes each
// line typed on UART0 (115200 baud) through printf.
//
// When main starts the board is up: GPIO16 is an output and lit, UART0 is
// open, printf reaches it. Reading a line waits for its line feed, so the
// LED pauses while a line is being typed.
#include <stdint.h>
#include <stdio.h>

#include "drivers/delay.h"
#include "drivers/gpio.h"
#include "drivers/serial.h"

namespace {
constexpr int32_t LED = 16;
constexpr uint32_t HALF_PERIOD_MS = 250;
constexpr int32_t LINE_CAPACITY = 80;
}  // namespace

int main()
{
    printf("blink and echo: type a line\n");
    int32_t level = LOW;
    char line[LINE_CAPACITY];
    for (;;) {
        delay(HALF_PERIOD_MS);
        level = level == LOW ? HIGH : LOW;
        digitalWrite(LED, level);
        if (Serial_available() && uart0_gets(line, LINE_CAPACITY)) printf("echo: %s", line);
    }
}
