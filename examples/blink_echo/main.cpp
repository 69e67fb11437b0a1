// Blinks the board's status LED every 250 ms from a repeating alarm and
// echoes each line typed on UART0 (115200 baud), received by interrupt.
//
// When main starts the board is up: the VideoCore has told the start-up the
// model, so the LED pin (GPIO16 on a Pi 1 A or B, GPIO47 on the others) is
// an output and lit at the model's polarity; UART0 is open, printf reaches
// it. The alarm's callback runs in the IRQ handler every 250 ms, whatever
// main is doing; uart0_irq_begin puts UART0 on interrupts, so typed bytes
// wait in a ring while main is busy and printf returns without waiting for
// the line. Standard input takes Enter (CR), LF or CR LF as the end of a
// line and echoes what is typed; reading a line sleeps until it ends, and
// the LED keeps blinking meanwhile.
#include <stdint.h>
#include <stdio.h>

#include "drivers/alarm.h"
#include "drivers/board.h"
#include "drivers/serial.h"

namespace {
constexpr uint64_t HALF_PERIOD_US = 250'000;
constexpr uint32_t RX_BYTES = 1024;
constexpr uint32_t TX_BYTES = 1024;
constexpr int32_t LINE_CAPACITY = 80;

int32_t lit = 1;

void blink(void*)
{
    lit = !lit;
    board_set_led(lit);
}
}  // namespace

int main()
{
    uart0_irq_begin(RX_BYTES, TX_BYTES);
    printf("blink and echo on a %s: type a line\n", board_model_name(board_model()));
    alarm_every(HALF_PERIOD_US, blink, nullptr);
    char line[LINE_CAPACITY];
    for (;;)
        if (fgets(line, LINE_CAPACITY, stdin)) printf("echo: %s", line);
}
