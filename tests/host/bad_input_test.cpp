// Every out-of-range argument of the GPIO, timer and UART0 functions is
// ignored: no register is read or written and nothing waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "drivers/serial.h"
#include "tests/sim/clock.h"
#include "tests/sim/simbus.h"
#include "tests/sim/uart_model.h"

namespace {

using namespace sim;

// MIN has no positive counterpart in 32 bits, so a guard that negates its argument or takes its
// absolute value would still hold a negative number.
constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();


// Each row is one call with the result it must give. It runs against its own clock and UART model,
// and afterwards three things must be as before: the bus trace is empty and both serial timeouts
// keep their values. The checks are EXPECTs, so one bad row does not hide those after it.
TEST(BadInput, TouchesNoRegisterAndDoesNotWait)
{
    // The void functions have nothing to return, so their lambdas return a fixed 0 and the result
    // check always holds for them; for those rows the empty trace is the real test.
    const struct {
        const char* name;
        // std::intptr_t holds the int results as well as the pointer from uart0_gets, whose null
        // becomes 0 here.
        std::function<std::intptr_t()> call;
        // On bad input digitalRead and Serial_begin give -1, while the write, puts and gets calls
        // give 0.
        std::intptr_t result;
    } cases[] = {
        {"pinMode, pin 54", [] { pinMode(54, PIN_OUTPUT); return 0; }, 0},
        {"pinMode, pin 54 with a pull", [] { pinMode(54, PIN_INPUT_PULLUP); return 0; }, 0},
        {"pinMode, pin max", [] { pinMode(MAX, PIN_ALT0); return 0; }, 0},
        {"pinMode, pin -1", [] { pinMode(-1, PIN_OUTPUT); return 0; }, 0},
        {"pinMode, pin -1 with a pull", [] { pinMode(-1, PIN_INPUT_PULLDOWN); return 0; }, 0},
        {"pinMode, pin min", [] { pinMode(MIN, PIN_INPUT); return 0; }, 0},
        {"pinMode, mode 10", [] { pinMode(5, 10); return 0; }, 0},
        {"pinMode, mode -1", [] { pinMode(5, -1); return 0; }, 0},
        {"pinMode, mode min", [] { pinMode(5, MIN); return 0; }, 0},
        {"setPullUpDown, pin 54", [] { setPullUpDown(54, PIN_INPUT_PULLUP); return 0; }, 0},
        {"setPullUpDown, pin -1", [] { setPullUpDown(-1, PIN_INPUT_PULLDOWN); return 0; }, 0},
        {"setPullUpDown, pin -32", [] { setPullUpDown(-32, PIN_INPUT_PULLUP); return 0; }, 0},
        {"setPullUpDown, pin min", [] { setPullUpDown(MIN, PIN_INPUT_PULLUP); return 0; }, 0},
        {"setPullUpDown, PIN_OUTPUT", [] { setPullUpDown(5, PIN_OUTPUT); return 0; }, 0},
        {"setPullUpDown, PIN_INPUT", [] { setPullUpDown(5, PIN_INPUT); return 0; }, 0},
        {"setPullUpDown, PIN_ALT3", [] { setPullUpDown(5, PIN_ALT3); return 0; }, 0},
        {"setPullUpDown, mode 10", [] { setPullUpDown(5, 10); return 0; }, 0},
        {"setPullUpDown, mode -1", [] { setPullUpDown(5, -1); return 0; }, 0},
        {"digitalWrite, pin 54", [] { digitalWrite(54, HIGH); return 0; }, 0},
        {"digitalWrite, pin -1", [] { digitalWrite(-1, LOW); return 0; }, 0},
        {"digitalWrite, pin min", [] { digitalWrite(MIN, HIGH); return 0; }, 0},
        {"digitalWrite, level 2", [] { digitalWrite(5, 2); return 0; }, 0},
        {"digitalWrite, level -1", [] { digitalWrite(5, -1); return 0; }, 0},
        {"digitalRead, pin 54", [] { return std::intptr_t{digitalRead(54)}; }, -1},
        {"digitalRead, pin -1", [] { return std::intptr_t{digitalRead(-1)}; }, -1},
        {"digitalRead, pin min", [] { return std::intptr_t{digitalRead(MIN)}; }, -1},
        {"Serial_begin, 9601", [] { return std::intptr_t{Serial_begin(9601)}; }, -1},
        {"Serial_begin, 115201", [] { return std::intptr_t{Serial_begin(115201)}; }, -1},
        {"Serial_begin, 0", [] { return std::intptr_t{Serial_begin(0)}; }, -1},
        {"Serial_begin, -1", [] { return std::intptr_t{Serial_begin(-1)}; }, -1},
        {"Serial_begin, -115200", [] { return std::intptr_t{Serial_begin(-115200)}; }, -1},
        {"Serial_begin, max", [] { return std::intptr_t{Serial_begin(MAX)}; }, -1},
        // A null buffer: not one byte of it may be read.
        {"Serial_write, length 0", [] { return std::intptr_t{Serial_write(nullptr, 0)}; }, 0},
        {"Serial_write, length -1", [] { return std::intptr_t{Serial_write(nullptr, -1)}; }, 0},
        {"Serial_write, length min", [] { return std::intptr_t{Serial_write(nullptr, MIN)}; }, 0},
        {"uart0_puts, null text", [] { return std::intptr_t{uart0_puts(nullptr)}; }, 0},
        {"uart0_gets, capacity 0",
         [] { return reinterpret_cast<std::intptr_t>(uart0_gets(nullptr, 0)); }, 0},
        {"uart0_gets, capacity -1",
         [] { return reinterpret_cast<std::intptr_t>(uart0_gets(nullptr, -1)); }, 0},
        {"uart0_gets, capacity min",
         [] { return reinterpret_cast<std::intptr_t>(uart0_gets(nullptr, MIN)); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty trace, so an access made by one row cannot be blamed on
        // the next.
        bus().reset();
        // Should a call wait after all, the clock and the UART let it end:
        // the trace shows it.
        Clock clock(0, 1000);
        // The model holds a pointer to the clock, so the clock is declared first and is destroyed
        // last.
        UartModel uart(&clock);
        // A whole line is waiting, so a uart0_gets that wrongly started reading would find its
        // newline and return.
        uart.receive("line\n");
        // Set before the call and inside the traced span, so this must make no register access
        // either.
        setSerialTimeout(1, 1);

        // The call has to run before the checks below, which look at what it left behind.
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(bus().trace(), Trace{}) << to_string(bus().trace());
        // The 1 passed for each timeout above is stored as 1000, and a refused call must leave
        // both stored values alone.
        EXPECT_EQ(read_to, 1000u);
        EXPECT_EQ(write_to, 1000u);
    }
}

}  // namespace
