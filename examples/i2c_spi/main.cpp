// Reads the chip-id register of a BMP280 pressure sensor on I2C (BSC1: SDA1
// GPIO2 header pin 3, SCL1 GPIO3 pin 5, sensor address 0x76) and runs a
// loopback transfer on SPI0 (a wire from MOSI, GPIO10 pin 19, to MISO,
// GPIO9 pin 21).
//
// For a board only: QEMU does not model SPI0 or BSC1. Their registers read 0
// there, so the first wait for a status bit (transfer done, FIFO ready)
// never ends and the image hangs in the first I2C transfer.
#include <stdint.h>
#include <stdio.h>

#include "drivers/i2c1.h"
#include "drivers/spi0.h"

namespace {

// I2C addresses are given in the 8-bit form: the 7-bit address in bits 7-1.
constexpr uint8_t BMP280 = 0x76 << 1;
constexpr uint8_t BMP280_ID_REGISTER = 0xD0;
constexpr int32_t BMP280_ID = 0x58;

// Bus rates in hertz: the dividers come from the core clock the VideoCore
// reports (250 MHz on a Pi 1), and the buses never run faster than asked.
constexpr uint32_t I2C_HZ = 100000;
constexpr uint32_t SPI_HZ = 1000000;
constexpr uint8_t PATTERN[] = {0x00, 0x55, 0xAA, 0xFF, 0x81};

// The sensor's id register, or -1 when it does not answer.
int32_t read_sensor_id()
{
    Wire1_beginTransmission(BMP280);
    Wire1_writeByte(BMP280_ID_REGISTER);
    // Stop flag 0: the register number goes out with the read that follows,
    // after a repeated start.
    if (Wire1_endTransmission(0) != WIRE1_SUCCESS) return -1;
    if (Wire1_requestFrom(BMP280, 1) != 1) return -1;
    return Wire1_read();
}

// Bytes that came back unchanged through the MOSI-MISO wire.
uint32_t spi_loopback()
{
    uint32_t matched = 0;
    for (const uint8_t sent : PATTERN) matched += SPI0_transfer(sent) == sent;
    return matched;
}

}  // namespace

int main()
{
    printf("I2C and SPI0 example\n");

    Wire1_begin();
    printf("I2C: SCL %lu Hz\n", static_cast<unsigned long>(Wire1_setClock(I2C_HZ)));
    const int32_t id = read_sensor_id();
    if (id < 0)
        printf("I2C: no answer from address 0x%02x\n", BMP280 >> 1);
    else
        printf("I2C: chip id 0x%02x (%s)\n", static_cast<unsigned>(id), id == BMP280_ID ? "BMP280" : "unknown");

    SPI0_begin(0);  // chip select CE0, data mode 0, slowest clock
    printf("SPI0: SCLK %lu Hz\n", static_cast<unsigned long>(SPI0_setClock(SPI_HZ)));  // after SPI0_begin
    printf("SPI0: %u of %u bytes came back\n", static_cast<unsigned>(spi_loopback()),
           static_cast<unsigned>(sizeof PATTERN));
    SPI0_end();
    return 0;
}
