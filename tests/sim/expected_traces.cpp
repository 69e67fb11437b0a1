#include "tests/sim/expected_traces.h"

#include "drivers/bcm2835.h"

namespace sim::expect {
namespace {

namespace gpio = bcm2835::gpio;
namespace timer = bcm2835::systimer;
namespace uart = bcm2835::uart0;
namespace spi = bcm2835::spi0;
namespace bsc = bcm2835::bsc1;

constexpr std::uint32_t PULL_UP = 2;
constexpr std::uint32_t PULL_DOWN = 1;

// A function-select code in pin p's field of its GPFSEL word.
constexpr std::uint32_t field(int pin, std::uint32_t code) { return code << (3 * (pin % 10)); }
constexpr std::uint32_t OUT = 0b001, ALT0 = 0b100, ALT3 = 0b111;

// pinMode's read-modify-write: the word as read, then as written back.
Trace rmw(mmio::Address reg, std::uint32_t before, std::uint32_t after)
{
    return {R(reg, before), W(reg, after)};
}

void append(Trace& to, const Trace& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

Trace pull(int pin, std::uint32_t pud)
{
    const mmio::Address clock = pin < 32 ? gpio::GPPUDCLK0 : gpio::GPPUDCLK1;
    return {W(gpio::GPPUD, pud), W(clock, 1u << (pin % 32)), W(clock, 0)};
}

Trace init_gpio()
{
    return {W(gpio::GPPUD, PULL_UP), W(gpio::GPPUDCLK0, 0xFFFFFFFF), W(gpio::GPPUDCLK0, 0),
            W(gpio::GPFSEL0, 0),     W(gpio::GPFSEL1, 0),            W(gpio::GPFSEL2, 0),
            W(gpio::GPFSEL3, 0),     W(gpio::GPFSEL4, 0),            W(gpio::GPFSEL5, 0)};
}

Trace bringup()
{
    Trace t{W(timer::CHI, 0), W(timer::CLO, 0)};  // init_syst
    append(t, init_gpio());

    // GPIO16 (GPFSEL1, bits 20-18) an output, then driven low: the LED on.
    const std::uint32_t led_out = field(16, OUT);
    append(t, rmw(gpio::GPFSEL1, 0, led_out));
    t.push_back(W(gpio::GPCLR0, 1u << 16));

    // Serial_begin(115200): UART0 off; GPIO14 and GPIO15 through the
    // pull-down input to alternate function 0; divisors, line, on.
    t.push_back(W(uart::CR, 0));
    append(t, pull(14, PULL_DOWN));
    append(t, rmw(gpio::GPFSEL1, led_out, led_out));
    append(t, pull(15, PULL_DOWN));
    append(t, rmw(gpio::GPFSEL1, led_out, led_out));
    const std::uint32_t tx_alt0 = led_out | field(14, ALT0);
    append(t, rmw(gpio::GPFSEL1, led_out, tx_alt0));
    append(t, rmw(gpio::GPFSEL1, tx_alt0, tx_alt0 | field(15, ALT0)));
    append(t, {W(uart::IBRD, 1), W(uart::FBRD, 40), W(uart::LCRH, 0x70), W(uart::CR, 0x301)});
    return t;
}

Trace driver_calls()
{
    Trace t;
    // pinMode pull modes: each clears the pin's field after its pull.
    append(t, rmw(gpio::GPFSEL0, 0, field(4, ALT3)));
    append(t, pull(4, PULL_UP));
    append(t, rmw(gpio::GPFSEL0, field(4, ALT3), 0));
    append(t, pull(31, PULL_DOWN));
    append(t, rmw(gpio::GPFSEL3, 0, 0));
    append(t, pull(32, PULL_UP));
    append(t, rmw(gpio::GPFSEL3, 0, 0));
    append(t, rmw(gpio::GPFSEL4, 0, field(45, OUT)));
    append(t, pull(45, PULL_DOWN));
    append(t, rmw(gpio::GPFSEL4, field(45, OUT), 0));

    // setPullUpDown: the pull alone.
    append(t, pull(0, PULL_DOWN));
    append(t, pull(17, PULL_UP));
    append(t, pull(40, PULL_UP));
    append(t, pull(53, PULL_DOWN));

    // (the refused requests: nothing)

    // SPI0_begin(1): MISO, MOSI, SCLK, then CE1 to alternate function 0;
    // CS cleared, chip select 1 (CS bits 1-0), both FIFOs cleared (bits 5-4);
    // CLK 0. The controller reads 0 throughout.
    const std::uint32_t uart_and_led = field(14, ALT0) | field(15, ALT0) | field(16, OUT);
    const std::uint32_t miso = field(9, ALT0);
    const std::uint32_t mosi_sclk = uart_and_led | field(10, ALT0) | field(11, ALT0);
    const std::uint32_t ce1 = miso | field(7, ALT0);
    append(t, rmw(gpio::GPFSEL0, 0, miso));
    append(t, rmw(gpio::GPFSEL1, uart_and_led, uart_and_led | field(10, ALT0)));
    append(t, rmw(gpio::GPFSEL1, uart_and_led | field(10, ALT0), mosi_sclk));
    append(t, rmw(gpio::GPFSEL0, miso, ce1));
    append(t, {W(spi::CS, 0), R(spi::CS, 0), W(spi::CS, 0x01), R(spi::CS, 0), W(spi::CS, 0x30),
               W(spi::CLK, 0)});
    // SPI0_setDataMode(3): CPOL (bit 3) and CPHA (bit 2). SPI0_setClockDivider(256).
    append(t, {R(spi::CS, 0), W(spi::CS, 0x0C), W(spi::CLK, 256)});

    // Wire1_begin: SDA1 and SCL1 to alternate function 0, DIV from the
    // divider's load value 1500; again after Wire1_setSpeed(0x12345).
    const std::uint32_t sda = ce1 | field(2, ALT0);
    const std::uint32_t scl = sda | field(3, ALT0);
    append(t, rmw(gpio::GPFSEL0, ce1, sda));
    append(t, rmw(gpio::GPFSEL0, sda, scl));
    t.push_back(W(bsc::DIV, 1500));
    append(t, rmw(gpio::GPFSEL0, scl, scl));
    append(t, rmw(gpio::GPFSEL0, scl, scl));
    t.push_back(W(bsc::DIV, 0x2345));
    return t;
}

}  // namespace sim::expect
