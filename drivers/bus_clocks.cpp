// I2C and SPI bus rates in hertz: dividers of the core clock the VideoCore
// reports, never giving a faster bus than asked.
#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/board.h"
#include "drivers/i2c1.h"
#include "drivers/mmio.h"
#include "drivers/spi0.h"

namespace {

// BSC1: SCL = core clock / DIV; the controller rounds DIV down to even.
constexpr std::uint32_t I2C_SMALLEST = 2;
constexpr std::uint32_t I2C_LARGEST = 0xFFFE;
// SPI0: SCLK = core clock / CDIV, a power of two; CDIV 0 means 65536, and an
// odd CDIV is rounded down, so 1 is no divisor to ask for.
constexpr std::uint32_t SPI_SMALLEST = 2;
constexpr std::uint32_t SPI_LARGEST = bcm2835::spi0::CLK_CDIV + 1;

static_assert(I2C_LARGEST <= 0xFFFF && (I2C_LARGEST & 1) == 0);

// The smallest divider that keeps core / divider at or below hz.
constexpr std::uint32_t at_least(std::uint32_t core, std::uint32_t hz) { return core / hz + (core % hz != 0); }

constexpr std::uint32_t i2c_divider(std::uint32_t core, std::uint32_t hz)
{
    const std::uint32_t d = at_least(core, hz);
    return d <= I2C_SMALLEST ? I2C_SMALLEST : d + (d & 1);
}
// 150 MHz: 100 kHz -> 1500; 400 kHz -> 375 -> 376 (398 936 Hz).
static_assert(i2c_divider(150'000'000, 100'000) == 1500 && i2c_divider(150'000'000, 400'000) == 376);

constexpr std::uint32_t spi_divisor(std::uint32_t core, std::uint32_t hz)
{
    const std::uint32_t d = at_least(core, hz);
    std::uint32_t p = SPI_SMALLEST;
    while (p < d && p < SPI_LARGEST) p <<= 1;
    return p;
}
// 250 MHz: 1 MHz -> 250 -> 256 (976 562 Hz).
static_assert(spi_divisor(250'000'000, 1'000'000) == 256 && spi_divisor(150'000'000, 200'000'000) == 2);

}  // namespace

uint32_t Wire1_setClock(uint32_t hz)
{
    const std::uint32_t core = board_core_clock_hz();
    if (hz == 0 || at_least(core, hz) > I2C_LARGEST) return 0;
    const std::uint32_t d = i2c_divider(core, hz);
    divider = static_cast<std::uint16_t>(d);
    mmio::write(bcm2835::bsc1::DIV, d);
    return core / d;
}

uint32_t SPI0_setClock(uint32_t hz)
{
    const std::uint32_t core = board_core_clock_hz();
    if (hz == 0 || at_least(core, hz) > SPI_LARGEST) return 0;
    const std::uint32_t d = spi_divisor(core, hz);
    // The field's width turns 65536 into CDIV 0.
    mmio::write(bcm2835::spi0::CLK, d & bcm2835::spi0::CLK_CDIV);
    return core / d;
}
