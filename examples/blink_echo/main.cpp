// Blinks the board's status LED every 250 ms and echoes each line typed on
// UART0 (115200 baud) through printf.
//
// When main starts the board is up: the VideoCore has told the start-up the
// model, so the LED pin (GPIO16 on a Pi 1 A or B, GPIO47 on the others) is
// an output and lit at the model's polarity; UART0 is open, printf reaches
// it. Standard input takes Enter (CR), LF or CR LF as the end of a line and
// echoes what is typed; reading a line waits for its end, so the LED pauses
// while a line is being typed.
#include <stdint.h>
#include <stdio.h>

#include "drivers/board.h"
#include "drivers/delay.h"
#include "drivers/serial.h"

namespace {
constexpr uint32_t HALF_PERIOD_MS = 250;
constexpr int32_t LINE_CAPACITY = 80;
}  // namespace

int main()
{
    printf("blink and echo on a %s: type a line\n", board_model_name(board_model()));
    int32_t lit = 1;
    char line[LINE_CAPACITY];
    for (;;) {
        delay(HALF_PERIOD_MS);
        lit = !lit;
        board_set_led(lit);
        if (Serial_available() && fgets(line, LINE_CAPACITY, stdin)) printf("echo: %s", line);
    }
}
