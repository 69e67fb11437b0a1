// What the board API learnt from the VideoCore, next to the same values from
// a query of this program's own (one tag per request, written out word by
// word), so the emulator test can compare the two; and the I2C and SPI rates
// set in hertz, whose dividers the test finds in QEMU's log.
#include <stdint.h>
#include <stdio.h>

#include "drivers/board.h"
#include "drivers/i2c1.h"
#include "drivers/mmio.h"
#include "drivers/spi0.h"

namespace {

constexpr uint32_t I2C_HZ = 100000;
constexpr uint32_t SPI_HZ = 1000000;

// The property mailbox as the emulator test knows it: mailbox 0 read and
// status, mailbox 1 write; channel 8; the buffer's bus address in the
// 0x40000000 alias. The data cache is not modelled by QEMU: no maintenance.
constexpr mmio::Address MBOX_READ = 0x2000B880;
constexpr mmio::Address MBOX_STATUS = 0x2000B898;
constexpr mmio::Address MBOX_WRITE = 0x2000B8A0;
constexpr uint32_t EMPTY = 1u << 30;
constexpr uint32_t CHANNEL = 8;
constexpr uint32_t ALIAS = 0x40000000;

alignas(16) volatile uint32_t request[8];

// One tag with up to two value words; false when the reply is not a success.
bool ask(uint32_t tag, uint32_t first, uint32_t* a, uint32_t* b)
{
    const uint32_t words[8] = {sizeof request, 0, tag, 8, 0, first, 0, 0};
    for (int i = 0; i < 8; ++i) request[i] = words[i];
    const uint32_t message = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request)) | ALIAS | CHANNEL;
    mmio::write(MBOX_WRITE, message);
    for (int polls = 0; mmio::read(MBOX_STATUS) & EMPTY; ++polls)
        if (polls > 1000000) return false;
    if (mmio::read(MBOX_READ) != message || request[1] != 0x80000000 || (request[4] & 0x80000000) == 0)
        return false;
    *a = request[5];
    *b = request[6];
    return true;
}

}  // namespace

int main()
{
    const uint32_t i2c = Wire1_setClock(I2C_HZ);
    const uint32_t spi = SPI0_setClock(SPI_HZ);
    printf("board: revision 0x%08lx model %s memory 0x%08lx 0x%08lx clocks arm %lu core %lu uart %lu\n",
           board_revision(), board_model_name(board_model()), board_memory_base(), board_memory_size(),
           board_arm_clock_hz(), board_core_clock_hz(), board_uart_clock_hz());
    printf("led: pin %ld lit %ld\n", board_led_pin(), board_led_lit_level());
    printf("buses: i2c %lu spi %lu\n", i2c, spi);

    uint32_t revision = 0, unused = 0, base = 0, size = 0, id = 0, arm = 0, core = 0, uart = 0;
    const bool ok = ask(0x00010002, 0, &revision, &unused) && ask(0x00010005, 0, &base, &size) &&
                    ask(0x00030002, 3, &id, &arm) && ask(0x00030002, 4, &id, &core) &&
                    ask(0x00030002, 2, &id, &uart);
    if (ok)
        printf("videocore: revision 0x%08lx memory 0x%08lx 0x%08lx clocks arm %lu core %lu uart %lu\n", revision,
               base, size, arm, core, uart);
    else
        printf("videocore: no answer\n");
    return 0;
}
