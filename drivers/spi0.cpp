// SPI0 master: one byte per transfer, polled, hardware chip select.
//
// The controller always shifts the most significant bit first; least
// significant bit first is done here by reversing each byte on its way out
// and on its way in.
#include "drivers/spi0.h"

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "drivers/mmio.h"

extern "C" {
int32_t SPI0_BEGIN = 0;
int32_t BIT_ORDER = MSB_FIRST;
int32_t SS_PORT = -1;  // no chip select chosen yet
}

namespace {

namespace reg = bcm2835::spi0;

// SPI0's signals are alternate function 0 of these pins.
constexpr int32_t PIN_CE1 = 7;
constexpr int32_t PIN_CE0 = 8;
constexpr int32_t PIN_MISO = 9;
constexpr int32_t PIN_MOSI = 10;
constexpr int32_t PIN_SCLK = 11;

// The hardware chip selects: the pin that carries each and its CS field code.
struct ChipSelect {
    int32_t pin;
    std::uint32_t field;
};
constexpr ChipSelect CHIP_SELECTS[] = {
    {PIN_CE0, reg::CS_CS0},
    {PIN_CE1, reg::CS_CS1},
};
constexpr int32_t CHIP_SELECT_COUNT = sizeof CHIP_SELECTS / sizeof CHIP_SELECTS[0];

// Data mode n has CPOL in bit 1 and CPHA in bit 0 of n.
constexpr std::uint32_t DATA_MODE_BITS[] = {
    0,
    reg::CS_CPHA,
    reg::CS_CPOL,
    reg::CS_CPOL | reg::CS_CPHA,
};
constexpr std::uint32_t DATA_MODES = sizeof DATA_MODE_BITS / sizeof DATA_MODE_BITS[0];

// CDIV is 16 bits wide and the controller reads 0 as 65536, its largest
// divisor; it expects a power of two. It drops bit 0, so 1 (odd, like every
// other divisor it ignores) would become 0: the slowest clock, not the fastest.
constexpr std::uint32_t CDIV_SLOWEST = 0;
constexpr std::uint32_t SMALLEST_DIVISOR = 2;
constexpr std::uint32_t LARGEST_DIVISOR = reg::CLK_CDIV + 1;

// A power of two has one bit set: clearing its lowest set bit leaves 0.
constexpr bool power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// 0 or a power of two from 2 to 65536: no two bits set, and not bit 0.
constexpr bool divisor_accepted(std::uint32_t divisor)
{
    return (divisor & ((divisor - 1) | 1)) == 0 && divisor <= LARGEST_DIVISOR;
}
// CDIV: the field's width turns 65536 into 0 and leaves every smaller power
// of two (for an accepted divisor, the same as masking with CLK_CDIV).
constexpr std::uint32_t cdiv_for(std::uint32_t divisor) { return divisor & ~LARGEST_DIVISOR; }

static_assert(cdiv_for(LARGEST_DIVISOR) == CDIV_SLOWEST && cdiv_for(1u << 15) == 1u << 15);
static_assert(!divisor_accepted(3) && !divisor_accepted(LARGEST_DIVISOR * 2) && !divisor_accepted(1) &&
              divisor_accepted(SMALLEST_DIVISOR) && divisor_accepted(LARGEST_DIVISOR) &&
              divisor_accepted(CDIV_SLOWEST));
static_assert(power_of_two(SMALLEST_DIVISOR) && power_of_two(LARGEST_DIVISOR));

constexpr int BYTE_BITS = 8;

constexpr std::uint8_t reverse_bits(std::uint32_t value)
{
    std::uint8_t reversed = 0;
    for (int i = 0; i < BYTE_BITS; ++i)
        if (value & (1u << i)) reversed |= static_cast<std::uint8_t>(1u << (BYTE_BITS - 1 - i));
    return reversed;
}
static_assert(reverse_bits(0x01) == 0x80 && reverse_bits(0xA0) == 0x05 && reverse_bits(0x3C) == 0x3C);
static_assert(reverse_bits(0x1FF) == 0xFF && reverse_bits(0x100) == 0);

bool lsb_first() { return BIT_ORDER != MSB_FIRST; }

// Busy-poll CS until one of its status bits is set; no time-out.
void wait_for(std::uint32_t status_bit)
{
    while ((mmio::read(reg::CS) & status_bit) == 0) {
    }
}

}  // namespace

int32_t SPI0_begin(int32_t cs)
{
    pinMode(PIN_MISO, PIN_ALT0);
    pinMode(PIN_MOSI, PIN_ALT0);
    pinMode(PIN_SCLK, PIN_ALT0);
    SS_PORT = cs;

    const bool known = cs >= 0 && cs < CHIP_SELECT_COUNT;
    if (known) pinMode(CHIP_SELECTS[cs].pin, PIN_ALT0);

    // CS 0: chip select 0 active low, mode 0, no DMA, no interrupts, idle.
    mmio::write(reg::CS, 0);
    if (known) mmio::set_bits(reg::CS, CHIP_SELECTS[cs].field);
    mmio::set_bits(reg::CS, reg::CS_CLEAR);
    mmio::write(reg::CLK, CDIV_SLOWEST);
    SPI0_BEGIN = 1;
    return 0;
}

void SPI0_end(void) { SPI0_BEGIN = 0; }

void SPI0_setBitOrder(int32_t order) { BIT_ORDER = order; }

void SPI0_setClockDivider(uint32_t divisor)
{
    if (!divisor_accepted(divisor)) return;
    mmio::write(reg::CLK, cdiv_for(divisor));
}

void SPI0_setDataMode(uint32_t mode)
{
    if (mode >= DATA_MODES) return;
    // CPOL and CPHA end holding exactly this mode; the rest of CS is kept.
    mmio::set_field(reg::CS, reg::CS_CPOL | reg::CS_CPHA, DATA_MODE_BITS[mode]);
}

uint8_t changeBitOrder(uint32_t value) { return reverse_bits(value); }

uint8_t SPI0_transfer(uint8_t byte)
{
    if (SPI0_BEGIN == 0) return 0;

    // TA asserts the selected chip select for this byte.
    mmio::set_bits(reg::CS, reg::CS_TA);
    const std::uint8_t out = lsb_first() ? changeBitOrder(byte) : byte;
    // Start from empty FIFOs so the byte read back is the one clocked in now.
    mmio::set_bits(reg::CS, reg::CS_CLEAR);

    wait_for(reg::CS_TXD);
    mmio::write(reg::FIFO, out);
    wait_for(reg::CS_RXD);
    std::uint8_t in = static_cast<std::uint8_t>(mmio::read(reg::FIFO));
    // DONE: the last SCLK edge is past, so the chip select may rise.
    wait_for(reg::CS_DONE);

    if (lsb_first()) in = changeBitOrder(in);
    mmio::clear_bits(reg::CS, reg::CS_TA);
    return in;
}
