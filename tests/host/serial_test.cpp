// UART0: set-up, time-outs, byte and line operations, against the simulated
// bus, a scripted clock and a behavioural model of the PL011.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/serial.h"
#include "tests/sim/clock.h"
#include "tests/sim/simbus.h"
#include "tests/sim/uart_model.h"

namespace {

using namespace sim;
namespace g = bcm2835::gpio;
namespace st = bcm2835::systimer;
namespace u = bcm2835::uart0;

// Checks the UART0 driver on the simulated bus, by exact register traces and by what a UartModel
// saw sent and left queued. read_to and write_to are driver state that outlives a call:
// setSerialTimeout fills them in microseconds and the byte calls wait by them, with NO_LIMIT
// meaning wait without end. Where time has to advance, a Clock is built first and handed to the
// UartModel. Passes that build these reset the bus before them, so no model or trace carries over
// from the case before.
constexpr std::uint64_t NO_LIMIT = std::numeric_limits<std::uint64_t>::max();

class Serial : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus().reset();
        // A limit left by an earlier test would add timer reads to exact traces such as the one in
        // WithoutTimeOutByteWaitsPollOnlyFr.
        read_to = NO_LIMIT;  // their value at load
        write_to = NO_LIMIT;
    }
};

TEST_F(Serial, Begin115200ExactTraceAndTimeOutsLeftAlone)
{
    // Set before Serial_begin so that the checks at the end show neither begin nor end touched the
    // limits.
    setSerialTimeout(7, 9);
    // Random bits fill the other pins' fields, which must come back unchanged. The ORed bits make
    // both pin fields non-zero: without the clearing step, 011 | 100 would leave 111 for GPIO14
    // instead of 100.
    const std::uint32_t prior = std::mt19937{115200}() | 0b011u << 12 | 0b001u << 15;
    bus().set(g::GPFSEL1, prior);

    EXPECT_EQ(Serial_begin(115200), 0);

    // GPFSEL1 holds three bits per pin from GPIO10 on, so GPIO14 starts at bit 3 * 4 = 12 and
    // GPIO15 at bit 15.
    const std::uint32_t f14 = 7u << 12, f15 = 7u << 15;
    const std::uint32_t in14 = prior & ~f14, in15 = in14 & ~f15;
    const std::uint32_t alt14 = in15 | 0b100u << 12, alt15 = alt14 | 0b100u << 15;
    // The UART is off before anything else changes and on only in the last write. Each pin gets
    // its pull setting and becomes an input before either goes to ALT0. LCRH must follow IBRD and
    // FBRD, because the PL011 takes over new divisors on the LCRH write.
    EXPECT_EQ(bus().trace(),
              (Trace{W(u::CR, 0),
                     W(g::GPPUD, 1), W(g::GPPUDCLK0, 1u << 14), W(g::GPPUDCLK0, 0),
                     R(g::GPFSEL1, prior), W(g::GPFSEL1, in14),
                     W(g::GPPUD, 1), W(g::GPPUDCLK0, 1u << 15), W(g::GPPUDCLK0, 0),
                     R(g::GPFSEL1, in14), W(g::GPFSEL1, in15),
                     R(g::GPFSEL1, in15), W(g::GPFSEL1, alt14),
                     R(g::GPFSEL1, alt14), W(g::GPFSEL1, alt15),
                     W(u::IBRD, 1), W(u::FBRD, 40), W(u::LCRH, 0x70), W(u::CR, 0x301)}));

    bus().clear_trace();
    Serial_end();
    EXPECT_EQ(bus().trace(), (Trace{W(u::CR, 0)}));
    EXPECT_EQ(read_to, 7000u);
    EXPECT_EQ(write_to, 9000u);
}

TEST_F(Serial, EveryBaudRateOfTheTableWritesItsDivisors)
{
    // The rows fit a 3 MHz UART clock: the divisor is 3000000 / (16 * rate), with the fraction in
    // 64ths rounded to nearest. For 38400 that is 4.8828; 0.8828 * 64 = 56.5 rounds up to 57.
    const struct {
        std::int32_t rate;
        std::uint32_t ibrd, fbrd;
    } table[] = {
        {300, 625, 0},  {1200, 156, 16}, {2400, 78, 8},  {4800, 39, 4},
        {9600, 19, 34}, {14400, 13, 1},  {19200, 9, 49}, {28800, 6, 33},
        {38400, 4, 57}, {57600, 3, 16},  {115200, 1, 40},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.rate);
        bus().reset();
        EXPECT_EQ(Serial_begin(row.rate), 0);
        EXPECT_EQ(bus().writes(u::IBRD), std::vector<std::uint32_t>{row.ibrd});
        EXPECT_EQ(bus().writes(u::FBRD), std::vector<std::uint32_t>{row.fbrd});
        // Exactly two writes: off before the divisors change, on once they are in place.
        EXPECT_EQ(bus().writes(u::CR), (std::vector<std::uint32_t>{0, 0x301}));
    }
}

// Milliseconds to microseconds in 64 bits for every positive argument; 0 or
// less is no limit. No register is touched.
TEST_F(Serial, SetSerialTimeoutConvertsToMicroseconds)
{
    // 2147483 ms is the last value whose product with 1000 still fits a signed 32-bit integer;
    // 2147484 ms is the first that needs the wider arithmetic.
    const struct {
        std::int32_t read_ms, write_ms;
        std::uint64_t read_us, write_us;
    } cases[] = {
        {0, 5, NO_LIMIT, 5000},
        {-3, 1, NO_LIMIT, 1000},
        {std::numeric_limits<std::int32_t>::min(), -1, NO_LIMIT, NO_LIMIT},
        {2'147'483, 2'147'483, 2'147'483'000, 2'147'483'000},
        {2'147'484, std::numeric_limits<std::int32_t>::max(), 2'147'484'000, 2'147'483'647'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.read_ms) + ", " + std::to_string(c.write_ms));
        setSerialTimeout(c.read_ms, c.write_ms);
        EXPECT_EQ(read_to, c.read_us);
        EXPECT_EQ(write_to, c.write_us);
    }
    EXPECT_TRUE(bus().trace().empty());
}

TEST_F(Serial, AvailableLooksOnlyAtRxfe)
{
    // RXFE alone, every bit, no bit, and every bit but RXFE: the result follows that one flag. It
    // is 1 for a waiting byte, not a count.
    const struct {
        std::uint32_t fr;
        std::int32_t result;
    } cases[] = {{u::FR_RXFE, 0}, {~0u, 0}, {0, 1}, {~u::FR_RXFE, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fr);
        bus().reset();
        bus().set(u::FR, c.fr);
        EXPECT_EQ(Serial_available(), c.result);
        // A single read of FR means the call neither waits nor takes the byte out of DR.
        EXPECT_EQ(bus().trace(), (Trace{R(u::FR, c.fr)}));
    }
}

TEST_F(Serial, GetcReturnsBits7To0OfDr)
{
    // FR reads 0 after the reset, so the byte counts as ready at once. The PL011 puts receive
    // error flags above bit 7, hence 0xF41 must give 0x41, and 0xFF must give 255 rather than the
    // -1 of a time-out.
    const struct {
        std::uint32_t dr;
        std::int32_t result;
    } cases[] = {{0xFF, 255}, {0x00, 0}, {0xF41, 0x41}, {0xFFFF'FFFF, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dr);
        bus().reset();
        bus().set(u::DR, c.dr);
        EXPECT_EQ(uart0_getc(), c.result);
    }
}

// Direction under test: getc waits on RXFE and reads DR, putc waits on
// TXFF and writes DR.
struct Direction {
    const char* name;
    std::uint32_t busy;
    // Limits only this direction and passes 0 for the other, so a wait that used the wrong limit
    // would show no clock readings.
    void (*set_timeout)(std::int32_t ms);
    Access transfer;
    std::int32_t (*call)();
};
const Direction DIRECTIONS[] = {
    {"uart0_getc", u::FR_RXFE, [](std::int32_t ms) { setSerialTimeout(ms, 0); }, R(u::DR, 'x'),
     [] { return uart0_getc(); }},
    {"uart0_putc", u::FR_TXFF, [](std::int32_t ms) { setSerialTimeout(0, ms); }, W(u::DR, 'x'),
     [] { return uart0_putc('x'); }},
};
// Indexed like DIRECTIONS: getc returns the byte itself, putc the number of bytes sent.
const std::int32_t SUCCESS[] = {'x', 1};

// With no limit the timer is never read: back-to-back polls of FR, then the
// data access.
TEST_F(Serial, WithoutTimeOutByteWaitsPollOnlyFr)
{
    for (std::size_t d = 0; d < 2; ++d) {
        const Direction& dir = DIRECTIONS[d];
        SCOPED_TRACE(dir.name);
        bus().reset();
        bus().set(u::DR, 'x');
        bus().script(u::FR, {dir.busy, dir.busy, dir.busy, 0});
        EXPECT_EQ(dir.call(), SUCCESS[d]);
        EXPECT_EQ(bus().trace(), (Trace{R(u::FR, dir.busy), R(u::FR, dir.busy), R(u::FR, dir.busy),
                                        R(u::FR, 0), dir.transfer}));
    }
}

// With a finite time-out: one clock reading first, then each poll of FR
// that finds the FIFO not ready is followed by one clock reading.
TEST_F(Serial, WithTimeOutByteWaitsPollThenReadTheClock)
{
    // One clock reading takes three accesses. CHI is read on both sides of CLO because a carry
    // between the halves would show as a changed high word; here both agree, so one round is
    // enough.
    const Trace clock = {R(st::CHI, 0), R(st::CLO, 100), R(st::CHI, 0)};
    for (std::size_t d = 0; d < 2; ++d) {
        const Direction& dir = DIRECTIONS[d];
        // Zero busy polls shows that the start time is read even when the FIFO is ready at once.
        for (int busy_polls : {0, 2}) {
            SCOPED_TRACE(std::string(dir.name) + ", busy polls " + std::to_string(busy_polls));
            bus().reset();
            bus().set(st::CLO, 100);  // the clock stands still: no time-out
            bus().set(u::DR, 'x');
            std::vector<std::uint32_t> fr(busy_polls, dir.busy);
            fr.push_back(0);
            bus().script(u::FR, fr);
            dir.set_timeout(1);

            EXPECT_EQ(dir.call(), SUCCESS[d]);
            // With two busy polls the trace has 3 + 2 * (1 + 3) + 2 = 13 entries.
            Trace expected = clock;
            for (int i = 0; i < busy_polls; ++i) {
                expected.push_back(R(u::FR, dir.busy));
                expected.insert(expected.end(), clock.begin(), clock.end());
            }
            expected.push_back(R(u::FR, 0));
            expected.push_back(dir.transfer);
            EXPECT_EQ(bus().trace(), expected);
        }
    }
}

// The time-out ends the wait at the first clock reading at or past
// start + time-out, without the data access.
TEST_F(Serial, ByteWaitsTimeOutAtTheFirstReadingAtOrPastTheDeadline)
{
    for (std::size_t d = 0; d < 2; ++d) {
        const Direction& dir = DIRECTIONS[d];
        // The limit of 1000 from a start at 5000 ends at 6000. Steps of 100 land exactly on it;
        // steps of 300 go from 5900 to 6200 and pass it.
        for (std::uint64_t step : {100u, 300u}) {
            SCOPED_TRACE(std::string(dir.name) + ", step " + std::to_string(step));
            bus().reset();
            Clock clock(5000, step);
            UartModel uart(&clock);
            uart.tx_room = 0;  // full for good; and nothing ever arrives
            dir.set_timeout(1);

            EXPECT_EQ(dir.call(), -1);
            const std::vector<std::uint64_t>& r = clock.readings();
            // The last reading has reached the deadline and the one before had not, so the wait
            // ends neither early nor a poll late.
            EXPECT_GE(r.back(), 6000u);
            EXPECT_LT(r[r.size() - 2], 6000u);
            EXPECT_EQ(bus().count(Op::Read, u::DR) + bus().count(Op::Write, u::DR), 0u);
        }
    }
}

TEST_F(Serial, GetcReturnsAByteThatArrivesBeforeTheTimeOut)
{
    Clock clock(5000, 100);
    UartModel uart(&clock);
    uart.receive('z', 5500);
    setSerialTimeout(1, 0);
    EXPECT_EQ(uart0_getc(), 'z');
    // The byte arrives halfway to the deadline of 6000, and the call must return without letting
    // the clock move past its arrival.
    EXPECT_EQ(clock.now(), 5500u);
    EXPECT_FALSE(uart.read_while_empty);
}

// Serial_write and uart0_puts over a transmit FIFO that takes tx_room bytes
// and then stays full; the write time-out ends the call there.
TEST_F(Serial, WriteAndPutsStopAtTheFirstFailedByte)
{
    // A time-out is reported as a short count, not as -1: "hello" with room for three bytes
    // returns 3. For puts the line feed ends the text and is itself sent and counted, so "ab\ncd"
    // gives 3.
    const struct {
        const char* name;
        std::function<std::int32_t()> call;
        std::size_t tx_room;
        std::int32_t result;
        std::string sent;
    } cases[] = {
        {"write all", [] { return Serial_write(reinterpret_cast<const std::uint8_t*>("hello"), 5); },
         UartModel::UNLIMITED, 5, "hello"},
        {"write, time-out mid-buffer",
         [] { return Serial_write(reinterpret_cast<const std::uint8_t*>("hello"), 5); }, 3, 3, "hel"},
        {"write, full from the start",
         [] { return Serial_write(reinterpret_cast<const std::uint8_t*>("hello"), 5); }, 0, 0, ""},
        {"puts empty", [] { return uart0_puts(""); }, UartModel::UNLIMITED, 0, ""},
        {"puts a lone line feed", [] { return uart0_puts("\n"); }, UartModel::UNLIMITED, 1, "\n"},
        {"puts stops after the first line feed", [] { return uart0_puts("ab\ncd"); },
         UartModel::UNLIMITED, 3, "ab\n"},
        {"puts stops at NUL, adds nothing", [] { return uart0_puts("abc"); }, UartModel::UNLIMITED, 3,
         "abc"},
        {"puts, time-out mid-line", [] { return uart0_puts("abc\n"); }, 1, 1, "a"},
        {"puts, full from the start: no line feed either", [] { return uart0_puts("ab\ncd"); }, 0, 0,
         ""},
        {"puts counts the line feed only when it went out", [] { return uart0_puts("ab\n"); }, 2, 2,
         "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus().reset();
        // Four steps of 250 use up the 1 ms limit, so a full FIFO ends the call after a few polls.
        Clock clock(0, 250);
        UartModel uart(&clock);
        uart.tx_room = c.tx_room;
        setSerialTimeout(0, 1);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(uart.sent, c.sent);
        EXPECT_FALSE(uart.wrote_while_full);
    }
}

TEST_F(Serial, WriteSendsEachByteZeroExtended)
{
    UartModel uart;
    // Bytes from 0x80 up would reach DR as 0xFFFFFF80 and the like if they were sign-extended. The
    // 0x00 shows that the length, not a NUL, ends the write.
    const std::uint8_t bytes[] = {0x00, 0xFF, 0x80, 0x0A};
    EXPECT_EQ(Serial_write(bytes, 4), 4);
    EXPECT_EQ(uart.tx_words, (std::vector<std::uint32_t>{0x00, 0xFF, 0x80, 0x0A}));
}

// uart0_gets over a receive FIFO: what lands in a buffer of exactly
// `capacity` bytes (ASan guards its ends), the result, what stays queued.
TEST_F(Serial, GetsStoresOneLineWithinTheCapacity)
{
    constexpr std::ptrdiff_t TIMED_OUT = -1;
    const struct {
        const char* name;
        std::int32_t capacity;
        std::string incoming;
        // Only this many bytes are compared. After a time-out the '#' behind the stored bytes
        // shows that no NUL was added.
        std::string stored;   // the buffer's first bytes afterwards; '#' untouched
        // On success the result points at the terminating NUL: capacity 4 with "abcd" stores three
        // bytes, returns offset 3 and leaves 'd' queued.
        std::ptrdiff_t end;   // result - buffer, or TIMED_OUT for null
        std::size_t left;     // bytes still in the receive FIFO
    } cases[] = {
        {"full buffer ends the line", 4, "abcd", std::string("abc\0", 4), 3, 1},
        {"line feed ends the line and is kept", 8, "a\nb", std::string("a\n\0", 3), 2, 1},
        {"capacity 2 takes one byte", 2, "xy", std::string("x\0", 2), 1, 1},
        {"capacity 2 takes one byte, a line feed too", 2, "\n", std::string("\n\0", 2), 1, 0},
        {"a received NUL is stored like any byte", 8, std::string("a\0b\n", 4),
         std::string("a\0b\n\0", 5), 4, 0},
        {"time-out on the second byte", 8, "a", "a#", TIMED_OUT, 0},
        {"time-out mid-line", 8, "abc", "abc#", TIMED_OUT, 0},
        {"capacity 1 holds only the NUL, reads nothing", 1, "ab", std::string("\0", 1), 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus().reset();
        Clock clock(0, 250);
        UartModel uart(&clock);
        uart.receive(c.incoming);
        setSerialTimeout(1, 0);
        auto buffer = std::make_unique<char[]>(c.capacity);
        // make_unique zeroes the array, which would hide a missing NUL; the fill makes each stored
        // byte visible.
        std::memset(buffer.get(), '#', c.capacity);

        char* end = uart0_gets(buffer.get(), c.capacity);

        if (c.end == TIMED_OUT)
            EXPECT_EQ(end, nullptr);
        else
            EXPECT_EQ(end, buffer.get() + c.end);
        EXPECT_EQ(std::string(buffer.get(), c.stored.size()), c.stored);
        EXPECT_EQ(uart.rx_waiting(), c.left);
        EXPECT_FALSE(uart.read_while_empty);
    }
}

TEST_F(Serial, GetsWithCapacity1TouchesNoRegister)
{
    char only = '#';
    // With room for the NUL alone, the end of the text is the start of the buffer, and not even FR
    // may be polled.
    EXPECT_EQ(uart0_gets(&only, 1), &only);
    EXPECT_EQ(only, '\0');
    EXPECT_TRUE(bus().trace().empty());
}

}  // namespace
