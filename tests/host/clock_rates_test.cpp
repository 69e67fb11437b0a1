// Rates from the board's clocks: UART0's divisors by the PL011 rule for any
// reference clock, and the I2C and SPI dividers from the reported core clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/board.h"
#include "drivers/i2c1.h"
#include "drivers/serial.h"
#include "drivers/spi0.h"
#include "tests/sim/mailbox_model.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;
namespace u = bcm2835::uart0;
namespace bsc = bcm2835::bsc1;
namespace spi = bcm2835::spi0;

// No valid divisor can equal this: IBRD ends at 65535 and FBRD at 63. An output that still holds
// it was never written.
constexpr std::uint32_t UNSET = 0xDEAD'BEEF;

class ClockRates : public ::testing::Test {
protected:
    void SetUp() override { bus().reset(); }
};

// One row gives a reference clock and a baud rate, then the two register values: ibrd is the whole
// part of the divisor and fbrd its fraction in 64ths. For 48 MHz and 115200 baud the divisor is
// 26.0417, or 1666.67 64ths; that rounds to 1667 = 26 x 64 + 3, so 26 and 3. Cutting off instead
// of rounding would give 2.
struct Divisors {
    std::uint32_t clock_hz;
    std::int32_t baud;
    std::uint32_t ibrd, fbrd;
};

// IBRD + FBRD / 64 = clock / (16 x baud), to the nearest 64th: worked out
// in exact fractions. The 3 MHz rows are the benchmark's fixed table.
constexpr Divisors BAUD_TABLE[] = {
    {3'000'000, 300, 625, 0},      {3'000'000, 1200, 156, 16},   {3'000'000, 2400, 78, 8},
    {3'000'000, 4800, 39, 4},      {3'000'000, 9600, 19, 34},    {3'000'000, 14400, 13, 1},
    {3'000'000, 19200, 9, 49},     {3'000'000, 28800, 6, 33},    {3'000'000, 38400, 4, 57},
    {3'000'000, 57600, 3, 16},     {3'000'000, 115200, 1, 40},
    {48'000'000, 300, 10000, 0},   {48'000'000, 1200, 2500, 0},  {48'000'000, 2400, 1250, 0},
    {48'000'000, 4800, 625, 0},    {48'000'000, 9600, 312, 32},  {48'000'000, 14400, 208, 21},
    {48'000'000, 19200, 156, 16},  {48'000'000, 28800, 104, 11}, {48'000'000, 38400, 78, 8},
    {48'000'000, 57600, 52, 5},    {48'000'000, 115200, 26, 3},
    // A fraction that rounds up to 64/64 carries into IBRD.
    {3'000'000, 1589, 118, 0},     {48'000'000, 1114, 2693, 0},
    // The extremes: exactly 1.0 (clock / 16), 62500 and 65535.
    {3'000'000, 187500, 1, 0},     {3'000'000, 3, 62500, 0},     {48'000'000, 3'000'000, 1, 0},
    {16 * 65535, 1, 65535, 0},
};

// Checks each row twice, first through the plain calculation and then through the registers that
// Serial_beginClock writes. The carry row of 3 MHz and 1589 baud comes to 7551.92 64ths, which
// rounds to 7552 = 118 x 64, so IBRD is 118 and FBRD 0, not 117 and 64.
TEST_F(ClockRates, DivisorRuleForThe3And48MHzClocksAcrossTheBaudTable)
{
    for (const Divisors& d : BAUD_TABLE) {
        SCOPED_TRACE(std::to_string(d.clock_hz) + " Hz, " + std::to_string(d.baud) + " baud");
        std::uint32_t ibrd = UNSET, fbrd = UNSET;
        EXPECT_EQ(uart0_divisors(d.clock_hz, d.baud, &ibrd, &fbrd), 0);
        EXPECT_EQ(ibrd, d.ibrd);
        EXPECT_EQ(fbrd, d.fbrd);

        bus().reset();
        EXPECT_EQ(Serial_beginClock(d.baud, d.clock_hz), 0);
        // Comparing the whole list of writes also proves that the register is written exactly
        // once.
        EXPECT_EQ(bus().writes(u::IBRD), std::vector<std::uint32_t>{d.ibrd});
        EXPECT_EQ(bus().writes(u::FBRD), std::vector<std::uint32_t>{d.fbrd});
    }
}

// At 3 MHz, every rate of the table: exactly Serial_begin's accesses.
TEST_F(ClockRates, BeginClockAt3MHzIsSerialBegin)
{
    for (const Divisors& d : BAUD_TABLE) {
        // The table also has rates made up for the divisor rule, so rates that Serial_begin
        // refuses are skipped. This trial call leaves accesses in the trace when it succeeds,
        // hence the reset that follows.
        if (d.clock_hz != 3'000'000 || Serial_begin(d.baud) != 0) continue;
        SCOPED_TRACE(d.baud);
        bus().reset();
        // Both runs must start from the same register contents, since a read-modify-write records
        // what it found. A mixed pattern, unlike zero, would show a difference in which bits are
        // kept.
        bus().set(bcm2835::gpio::GPFSEL1, 0x1234'5678);
        ASSERT_EQ(Serial_begin(d.baud), 0);
        // A copy, because the reset below discards the recording.
        const Trace expected = bus().trace();
        bus().reset();
        bus().set(bcm2835::gpio::GPFSEL1, 0x1234'5678);
        EXPECT_EQ(Serial_beginClock(d.baud, d.clock_hz), 0);
        EXPECT_EQ(bus().trace(), expected);
    }
}

// Refusal must be complete: the result is -1, neither output is stored, and Serial_beginClock
// gives up before its first register access.
TEST_F(ClockRates, DivisorsOutOfRangeStoreNothingAndTouchNothing)
{
    // The rows sit close to the limits. 3 MHz at 190000 baud gives 0.987, just under 1. A clock of
    // 64 x 65535 + 1 at 4 baud gives 65535 + 1/64, a single 64th above the largest divisor
    // accepted, so FBRD must be 0 when IBRD is 65535.
    const struct {
        const char* what;
        std::uint32_t clock_hz;
        std::int32_t baud;
    } cases[] = {
        {"divisor below 1", 3'000'000, 190'000}, {"divisor above 65535", 3'000'000, 2},
        {"baud 0", 3'000'000, 0},                {"negative baud", 3'000'000, -9600},
        {"clock 0", 0, 9600},                    {"clock below 16 x baud", 48'000'000, 3'100'000},
        {"divisor 65536", 16 * 65536, 1},        {"divisor 65535 + 1/64", 64 * 65535 + 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t ibrd = UNSET, fbrd = UNSET;
        EXPECT_EQ(uart0_divisors(c.clock_hz, c.baud, &ibrd, &fbrd), -1);
        EXPECT_EQ(ibrd, UNSET);
        EXPECT_EQ(fbrd, UNSET);
        bus().reset();
        EXPECT_EQ(Serial_beginClock(c.baud, c.clock_hz), -1);
        EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());
    }
    // The clock and rate are valid here, so only the null pointer can cause the refusal. The other
    // output must stay unwritten too, which one variable shows for both calls.
    std::uint32_t keep = UNSET;
    EXPECT_EQ(uart0_divisors(3'000'000, 9600, nullptr, &keep), -1);
    EXPECT_EQ(uart0_divisors(3'000'000, 9600, &keep, nullptr), -1);
    EXPECT_EQ(keep, UNSET);
}

// The board reports this core clock.
void core_clock(MailboxModel& vc, std::uint32_t hz)
{
    // The clock has to be in the model before board_init, which is when the board asks for it.
    vc.clocks[4] = hz;
    ASSERT_EQ(board_init(), 0);
    // Makes sure the drivers will work from the reported clock and not from a default. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(board_core_clock_hz(), hz);
    // Drops the accesses of the board query, so the callers can compare the whole trace with the
    // single write they expect.
    bus().clear_trace();
}

// A bus clock case: the core clock, the rate asked for, the value written to the divider register,
// and the resulting rate in whole Hz, rounded down.
struct Rate {
    std::uint32_t core, asked, divider, rate;
};

// I2C: core / hz rounded up to even (BSC1 drops bit 0), at least 2.
constexpr Rate I2C_RATES[] = {
    {150'000'000, 100'000, 1500, 100'000},  {150'000'000, 400'000, 376, 398'936},
    {150'000'000, 1'000'000, 150, 1'000'000}, {150'000'000, 3'400'000, 46, 3'260'869},
    {150'000'000, 2289, 65532, 2288},       {150'000'000, 200'000'000, 2, 75'000'000},
    {250'000'000, 100'000, 2500, 100'000},  {250'000'000, 400'000, 626, 399'361},
    {250'000'000, 1'000'000, 250, 1'000'000}, {250'000'000, 3'400'000, 74, 3'378'378},
    {400'000'000, 100'000, 4000, 100'000},  {400'000'000, 400'000, 1000, 400'000},
    {400'000'000, 1'000'000, 400, 1'000'000}, {400'000'000, 3'400'000, 118, 3'389'830},
};

// Rounding the divider up can only slow the bus. For 150 MHz and 400 kHz, 375 becomes the even 376
// and the rate 398936 Hz; rounding down to 374 would exceed 400 kHz.
TEST_F(ClockRates, I2cDividerFromTheReportedCoreClockNeverFaster)
{
    for (const Rate& r : I2C_RATES) {
        SCOPED_TRACE(std::to_string(r.core) + " Hz core, " + std::to_string(r.asked) + " Hz asked");
        bus().reset();
        MailboxModel vc;
        core_clock(vc, r.core);
        // The driver's divider is a global that outlives the row, so it is set to a known value
        // before each call.
        divider = 1500;
        EXPECT_EQ(Wire1_setClock(r.asked), r.rate);
        EXPECT_LE(r.rate, r.asked);
        EXPECT_EQ(bus().trace(), (Trace{W(bsc::DIV, r.divider)}));
        EXPECT_EQ(divider, r.divider);
        // Wire1_begin applies the same divider.
        bus().clear_trace();
        // The rate is chosen before begin here, so begin must use the stored divider and not go
        // back to a fixed one.
        Wire1_begin();
        EXPECT_EQ(bus().writes(bsc::DIV), std::vector<std::uint32_t>{r.divider});
    }
}

// SPI: the smallest power of two from 2 to 65536 (CDIV 0) that keeps SCLK
// at or below hz.
constexpr Rate SPI_RATES[] = {
    {150'000'000, 100'000, 2048, 73'242},     {150'000'000, 1'000'000, 256, 585'937},
    {150'000'000, 8'000'000, 32, 4'687'500},  {150'000'000, 125'000'000, 2, 75'000'000},
    {150'000'000, 2289, 0, 2288},             {150'000'000, 300'000'000, 2, 75'000'000},
    {250'000'000, 100'000, 4096, 61'035},     {250'000'000, 1'000'000, 256, 976'562},
    {250'000'000, 8'000'000, 32, 7'812'500},  {250'000'000, 125'000'000, 2, 125'000'000},
    {400'000'000, 100'000, 4096, 97'656},     {400'000'000, 1'000'000, 512, 781'250},
    {400'000'000, 8'000'000, 64, 6'250'000},  {400'000'000, 125'000'000, 4, 100'000'000},
};

// For 150 MHz and 1 MHz the quotient is 150, so the divider is 256 and the rate 585937 Hz; 128
// would be too fast. For 2289 Hz even 32768 is too fast, so 65536 is needed; it does not fit in 16
// bits and is written as 0.
TEST_F(ClockRates, SpiDivisorFromTheReportedCoreClockNeverFaster)
{
    for (const Rate& r : SPI_RATES) {
        SCOPED_TRACE(std::to_string(r.core) + " Hz core, " + std::to_string(r.asked) + " Hz asked");
        bus().reset();
        MailboxModel vc;
        core_clock(vc, r.core);
        EXPECT_EQ(SPI0_setClock(r.asked), r.rate);
        EXPECT_LE(r.rate, r.asked);
        EXPECT_EQ(bus().trace(), (Trace{W(spi::CLK, r.divider)}));
    }
}

// Too slow for the largest divider, or 0 Hz: result 0, nothing changed.
TEST_F(ClockRates, BusRatesOutOfRangeTouchNothing)
{
    // Apart from the 0 Hz row, the SPI rates lie just below what the largest divider can reach:
    // 150 MHz / 65536 is 2288.8 Hz, so 2288 is refused, while the tables above accept 2289.
    const struct {
        std::uint32_t core, i2c_hz, spi_hz;
    } cases[] = {
        {150'000'000, 0, 0},
        {150'000'000, 2288, 2288},
        {250'000'000, 3814, 3814},
        {400'000'000, 1, 6103},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.core) + " Hz core");
        bus().reset();
        MailboxModel vc;
        core_clock(vc, c.core);
        // A value that no row of the I2C table produces, so any store by the refused call would
        // show.
        divider = 1234;
        EXPECT_EQ(Wire1_setClock(c.i2c_hz), 0u);
        EXPECT_EQ(SPI0_setClock(c.spi_hz), 0u);
        EXPECT_EQ(divider, 1234);
        EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());
    }
    // The global would otherwise carry 1234 into tests that run later in the same process.
    divider = 1500;
}

}  // namespace
