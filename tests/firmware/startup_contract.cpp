// A program as a user writes it: its first line already relies on the
// runtime. A global object with a constructor that computes in floating
// point, printf of a double, a delay timed on the system timer, a line read
// with uart0_gets and printed back; then a return from main, whose buffered
// last words must still reach the UART.
#include <stdint.h>
#include <stdio.h>

#include "drivers/board.h"
#include "drivers/delay.h"
#include "drivers/gpio.h"
#include "drivers/serial.h"
#include "drivers/timer.h"

namespace {

constexpr uint32_t DELAY_MS = 20;
constexpr uint64_t US_PER_MS = 1000;
constexpr uint32_t SCTLR_I = 1u << 12;  // instruction cache on

uint32_t sctlr()
{
    uint32_t v;
    asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(v));
    return v;
}

// Opaque to the optimiser: the constructor multiplies on the VFP unit at
// run time instead of storing a folded constant, so it traps if it runs
// before enable_fpu.
double opaque(double x)
{
    asm volatile("" : "+w"(x));
    return x;
}

struct Circle {
    double area;
    explicit Circle(double radius) : area(3.14159265358979 * opaque(radius) * radius) {}
};

// Zero-initialised, counted up by each constructor: 2 after both ran once.
int constructed;

struct Counted {
    Counted() { ++constructed; }
};

Circle unit_circle(1.5);
Counted first, second;

}  // namespace

int main()
{
    printf("area %.4f constructed %d\n", unit_circle.area, constructed);
    printf("icache %d led %d\n", (sctlr() & SCTLR_I) != 0, static_cast<int>(digitalRead(board_led_pin())));

    const uint64_t before = get_systime();
    delay(DELAY_MS);
    const uint64_t waited = get_systime() - before;
    printf("delay %s\n", waited >= DELAY_MS * US_PER_MS ? "ok" : "short");

    char line[32];
    printf("line? \n");
    if (uart0_gets(line, sizeof line)) printf("got %s", line);
    printf("bye");  // no line feed: exit must flush it
    return 3;
}
