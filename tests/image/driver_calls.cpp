#include "tests/image/driver_calls.h"

#include "drivers/gpio.h"
#include "drivers/i2c1.h"
#include "drivers/spi0.h"

void driver_calls(void)
{
    // pinMode's pull modes: bank 0 (GPPUDCLK0) and bank 1 (GPPUDCLK1), each
    // from a field that held a function, so that the clear shows.
    pinMode(4, PIN_ALT3);
    pinMode(4, PIN_INPUT_PULLUP);
    pinMode(31, PIN_INPUT_PULLDOWN);
    pinMode(32, PIN_INPUT_PULLUP);
    pinMode(45, PIN_OUTPUT);
    pinMode(45, PIN_INPUT_PULLDOWN);

    // setPullUpDown with both codes in both banks; the function stays.
    setPullUpDown(0, PIN_INPUT_PULLDOWN);
    setPullUpDown(17, PIN_INPUT_PULLUP);
    setPullUpDown(40, PIN_INPUT_PULLUP);
    setPullUpDown(53, PIN_INPUT_PULLDOWN);

    // Refused: no register access and no pull wait.
    pinMode(54, PIN_INPUT_PULLUP);
    pinMode(5, 10);
    setPullUpDown(6, PIN_OUTPUT);

    // SPI0 on chip select 1, mode 3, SCLK divided by 256; a mode and a
    // divisor the driver refuses.
    SPI0_begin(1);
    SPI0_setDataMode(3);
    SPI0_setDataMode(4);
    SPI0_setClockDivider(256);
    SPI0_setClockDivider(3);

    // BSC1 with the divider as loaded, then with a new one (its low 16 bits).
    Wire1_begin();
    Wire1_setSpeed(0x12345);
    Wire1_begin();
}
