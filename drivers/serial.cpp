// UART0, the BCM2835's PL011, on GPIO14 (TXD0) and GPIO15 (RXD0): 8N1 with
// the FIFOs on, polled, each direction with an optional time-out on the
// system timer. All buffering is the UART's own FIFOs.
#include "drivers/serial.h"

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/gpio.h"
#include "drivers/mmio.h"
#include "drivers/timer.h"

namespace {

namespace reg = bcm2835::uart0;

// The time-out value that sets no limit: the wait never reads the timer.
constexpr std::uint64_t NO_LIMIT = ~std::uint64_t{0};
constexpr std::uint64_t US_PER_MS = 1000;

// GPIO14 and GPIO15 carry TXD0 and RXD0 in alternate function 0.
constexpr std::int32_t TXD0_PIN = 14;
constexpr std::int32_t RXD0_PIN = 15;

constexpr std::uint32_t LINE_8N1_FIFO = reg::LCRH_WLEN_8 | reg::LCRH_FEN;
constexpr std::uint32_t CR_ON = reg::CR_UARTEN | reg::CR_TXE | reg::CR_RXE;
constexpr std::uint32_t CR_OFF = 0;

// The board's firmware clocks the UART at 3 MHz (init_uart_clock=3000000).
constexpr std::uint32_t UART_CLOCK_HZ = 3'000'000;

struct BaudRow {
    std::int32_t rate;
    std::uint32_t ibrd;
    std::uint32_t fbrd;
};

// The PL011 divides the clock by 16 x (IBRD + FBRD / 64):
//   IBRD = floor(3 MHz / (16 x rate)), FBRD = floor(frac x 64 + 0.5).
// 115200: 3 000 000 / 1 843 200 = 1.6276 -> IBRD 1, FBRD = floor(40.17 + 0.5) = 40.
constexpr BaudRow BAUD_TABLE[] = {
    {300, 625, 0},   {1200, 156, 16}, {2400, 78, 8},  {4800, 39, 4},
    {9600, 19, 34},  {14400, 13, 1},  {19200, 9, 49}, {28800, 6, 33},
    {38400, 4, 57},  {57600, 3, 16},  {115200, 1, 40},
};

// Every row follows the divisor rule, in exact integer arithmetic.
constexpr bool follows_divisor_rule(const BaudRow& row)
{
    const std::uint64_t den = 16 * static_cast<std::uint64_t>(row.rate);
    const std::uint64_t frac64 = (UART_CLOCK_HZ % den) * 64;  // frac x 64 x den
    return row.ibrd == UART_CLOCK_HZ / den && row.fbrd == (2 * frac64 + den) / (2 * den);
}
constexpr bool table_follows_divisor_rule()
{
    for (const BaudRow& row : BAUD_TABLE)
        if (!follows_divisor_rule(row)) return false;
    return true;
}
static_assert(table_follows_divisor_rule());
static_assert(sizeof BAUD_TABLE / sizeof BAUD_TABLE[0] == 11);

constexpr std::uint64_t timeout_us(std::int32_t ms)
{
    // 64-bit product: every positive int32 count of ms fits.
    return ms > 0 ? static_cast<std::uint64_t>(ms) * US_PER_MS : NO_LIMIT;
}
static_assert(timeout_us(2'147'483'647) == 2'147'483'647'000);

// Poll FR until the flag busy_while_set is clear. With a time-out, the timer
// is read once before the first poll and after each poll that finds the flag
// still set; the first reading at or past the deadline gives up. Polling
// comes first, so data already waiting, or room already free, is never lost
// to a time-out.
bool wait_for_clear(std::uint32_t busy_while_set, std::uint64_t timeout)
{
    if (timeout == NO_LIMIT) {
        while ((mmio::read(reg::FR) & busy_while_set) != 0) {
        }
        return true;
    }
    const std::uint64_t deadline = get_systime() + timeout;
    while ((mmio::read(reg::FR) & busy_while_set) != 0)
        if (get_systime() >= deadline) return false;
    return true;
}

constexpr char LINE_FEED = '\n';

}  // namespace

// Initialised data: no limit from load until setSerialTimeout.
uint64_t read_to = NO_LIMIT;
uint64_t write_to = NO_LIMIT;

void setSerialTimeout(int32_t read_ms, int32_t write_ms)
{
    read_to = timeout_us(read_ms);
    write_to = timeout_us(write_ms);
}

int32_t Serial_begin(int32_t baud)
{
    const BaudRow* row = nullptr;
    for (const BaudRow& r : BAUD_TABLE) {
        if (r.rate == baud) {
            row = &r;
            break;
        }
    }
    if (row == nullptr) return -1;

    // Off while the pins and the line settings change.
    mmio::write(reg::CR, CR_OFF);
    // The pull-down input mode applies the pins' pull-downs; alternate
    // function 0 then hands both pins to the UART.
    pinMode(TXD0_PIN, PIN_INPUT_PULLDOWN);
    pinMode(RXD0_PIN, PIN_INPUT_PULLDOWN);
    pinMode(TXD0_PIN, PIN_ALT0);
    pinMode(RXD0_PIN, PIN_ALT0);
    // The PL011 latches IBRD and FBRD on the LCRH write that follows them.
    mmio::write(reg::IBRD, row->ibrd);
    mmio::write(reg::FBRD, row->fbrd);
    mmio::write(reg::LCRH, LINE_8N1_FIFO);
    mmio::write(reg::CR, CR_ON);
    return 0;
}

void Serial_end(void)
{
    // No wait for the transmit FIFO to drain.
    mmio::write(reg::CR, CR_OFF);
}

int32_t Serial_available(void)
{
    return (mmio::read(reg::FR) & reg::FR_RXFE) == 0 ? 1 : 0;
}

int32_t uart0_getc(void)
{
    if (!wait_for_clear(reg::FR_RXFE, read_to)) return -1;
    // Bits above 7 carry the byte's framing, parity, break and overrun
    // flags; they are dropped.
    return static_cast<int32_t>(mmio::read(reg::DR) & reg::DR_DATA);
}

int32_t uart0_putc(uint8_t ch)
{
    if (!wait_for_clear(reg::FR_TXFF, write_to)) return -1;
    mmio::write(reg::DR, ch);
    return 1;
}

int32_t Serial_write(const uint8_t* buffer, int32_t length)
{
    int32_t sent = 0;
    while (sent < length && uart0_putc(buffer[sent]) > 0) ++sent;
    return sent;
}

int32_t uart0_puts(const char* text)
{
    if (text == nullptr) return 0;
    int32_t sent = 0;
    const char* p = text;
    for (; *p != '\0' && *p != LINE_FEED; ++p) {
        if (uart0_putc(static_cast<std::uint8_t>(*p)) < 0) return sent;
        ++sent;
    }
    // The closing line feed counts only when it went out.
    if (*p == LINE_FEED && uart0_putc(LINE_FEED) > 0) ++sent;
    return sent;
}

char* uart0_gets(char* buffer, int32_t capacity)
{
    // A byte and its NUL need two places. With one place there is room for
    // the NUL alone: an empty line, no byte taken from the FIFO. With none,
    // nothing can be stored: no line.
    if (capacity < 1) return nullptr;
    int32_t stored = 0;
    while (stored < capacity - 1) {
        const int32_t ch = uart0_getc();
        if (ch < 0) return nullptr;  // bytes stored so far stay, unterminated
        buffer[stored++] = static_cast<char>(ch);
        if (ch == LINE_FEED) break;
    }
    buffer[stored] = '\0';
    return &buffer[stored];
}
