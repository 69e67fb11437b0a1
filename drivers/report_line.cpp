// The emergency output: one line over UART0, polled (drivers/fatal.h).
#include "drivers/fatal.h"

#include <stdint.h>

#include "drivers/bcm2835.h"
#include "drivers/mmio.h"

namespace {

namespace uart = bcm2835::uart0;

// Among the code, as the reports' text is.
constexpr char HEX_DIGITS[] FAULT_REPORT_TEXT = "0123456789abcdef";
constexpr char HEX_PREFIX[] FAULT_REPORT_TEXT = "0x";
constexpr int NIBBLE_BITS = 4;
constexpr int WORD_BITS = 32;
constexpr uint32_t DECIMAL_BASE = 10;
constexpr int MAX_DECIMAL_DIGITS = 10;  // 4294967295

bool fr(uint32_t bits) { return (mmio::read(uart::FR) & bits) != 0; }

}  // namespace

// Only the two enable bits are added, so the divisors and line format stay as they were.
FAULT_REPORT_CODE void lubench_report_begin(void) { mmio::set_bits(uart::CR, uart::CR_UARTEN | uart::CR_TXE); }

FAULT_REPORT_CODE void lubench_report_put(char c)
{
    // A byte written to a full FIFO would be lost.
    while (fr(uart::FR_TXFF)) {
    }
    // The cast keeps bits 31-8 zero even where char is signed.
    mmio::write(uart::DR, static_cast<uint8_t>(c));
}

FAULT_REPORT_CODE void lubench_report_text(const char* text)
{
    while (*text) lubench_report_put(*text++);
}

FAULT_REPORT_CODE void lubench_report_hex(uint32_t value)
{
    lubench_report_text(HEX_PREFIX);
    // Highest nibble first, leading zeros kept: 0x1F goes out as 0x0000001f.
    for (int shift = WORD_BITS - NIBBLE_BITS; shift >= 0; shift -= NIBBLE_BITS)
        lubench_report_put(HEX_DIGITS[(value >> shift) & 0xF]);
}

FAULT_REPORT_CODE void lubench_report_decimal(uint32_t value)
{
    char digits[MAX_DECIMAL_DIGITS];
    int n = 0;
    // The body runs once even for 0, giving "0". Digits come lowest first: 205 is stored as 5, 0,
    // 2, then sent backwards.
    do {
        digits[n++] = static_cast<char>('0' + value % DECIMAL_BASE);
        value /= DECIMAL_BASE;
    } while (value != 0);
    while (n > 0) lubench_report_put(digits[--n]);
}

FAULT_REPORT_CODE void lubench_report_flush(void)
{
    constexpr uint32_t SENDING = uart::CR_UARTEN | uart::CR_TXE;
    // A disabled transmitter never drains its FIFO, so the wait below would not end.
    if ((mmio::read(uart::CR) & SENDING) != SENDING) return;
    // An empty FIFO is not enough: BUSY stays set until the last stop bit has left the shift
    // register.
    while (!fr(uart::FR_TXFE) || fr(uart::FR_BUSY)) {
    }
}
