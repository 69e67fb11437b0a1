// UART0 from any reference clock: the PL011's divisor rule, and the set-up
// of Serial_begin with divisors computed instead of looked up.
#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "drivers/mmio.h"
#include "drivers/serial.h"

namespace {

namespace reg = bcm2835::uart0;

constexpr std::int32_t TXD0_PIN = 14;
constexpr std::int32_t RXD0_PIN = 15;
constexpr std::uint32_t LINE_8N1_FIFO = reg::LCRH_WLEN_8 | reg::LCRH_FEN;
constexpr std::uint32_t CR_ON = reg::CR_UARTEN | reg::CR_TXE | reg::CR_RXE;
constexpr std::uint32_t CR_OFF = 0;

// The divisor in 64ths: IBRD in the bits above 6, FBRD in bits 5-0.
constexpr int FBRD_BITS = 6;
constexpr std::uint64_t FBRD_FIELD = (1u << FBRD_BITS) - 1;
constexpr std::uint64_t SMALLEST = 1u << FBRD_BITS;         // 1.0
constexpr std::uint64_t LARGEST = 0xFFFFull << FBRD_BITS;   // 65535.0: IBRD is 16 bits

// clock / (16 x baud) x 64 = 4 x clock / baud, rounded half up: a fraction
// that rounds to 64/64 carries into IBRD.
constexpr std::uint64_t divisor_64ths(std::uint32_t clock_hz, std::uint32_t baud)
{
    return (8 * static_cast<std::uint64_t>(clock_hz) + baud) / (2 * static_cast<std::uint64_t>(baud));
}
// 3 MHz, 115200: 1.6276 -> 104.17/64 -> IBRD 1, FBRD 40; 48 MHz: 26.0417 -> IBRD 26, FBRD 3.
static_assert(divisor_64ths(3'000'000, 115200) == (1 << FBRD_BITS) + 40);
static_assert(divisor_64ths(48'000'000, 115200) == (26 << FBRD_BITS) + 3);

}  // namespace

int32_t uart0_divisors(uint32_t clock_hz, int32_t baud, uint32_t* ibrd, uint32_t* fbrd)
{
    if (baud <= 0 || ibrd == nullptr || fbrd == nullptr) return -1;
    const std::uint64_t d = divisor_64ths(clock_hz, static_cast<std::uint32_t>(baud));
    if (d < SMALLEST || d > LARGEST) return -1;
    *ibrd = static_cast<std::uint32_t>(d >> FBRD_BITS);
    *fbrd = static_cast<std::uint32_t>(d & FBRD_FIELD);
    return 0;
}

int32_t Serial_beginClock(int32_t baud, uint32_t clock_hz)
{
    std::uint32_t ibrd = 0, fbrd = 0;
    if (uart0_divisors(clock_hz, baud, &ibrd, &fbrd) != 0) return -1;

    // The same steps as Serial_begin: off while the pins and the line
    // change; the pins' pull-downs, then alternate function 0; IBRD and
    // FBRD take effect with the LCRH write that follows them.
    mmio::write(reg::CR, CR_OFF);
    pinMode(TXD0_PIN, PIN_INPUT_PULLDOWN);
    pinMode(RXD0_PIN, PIN_INPUT_PULLDOWN);
    pinMode(TXD0_PIN, PIN_ALT0);
    pinMode(RXD0_PIN, PIN_ALT0);
    mmio::write(reg::IBRD, ibrd);
    mmio::write(reg::FBRD, fbrd);
    mmio::write(reg::LCRH, LINE_8N1_FIFO);
    mmio::write(reg::CR, CR_ON);
    return 0;
}
