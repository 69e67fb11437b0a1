// Firmware images' line input (runtime/line_input.cpp) on the simulated
// UART, and the report line's output primitives (drivers/report_line.cpp)
// access by access.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/serial.h"
#include "runtime/line_input.h"
#include "drivers/fatal.h"
#include "tests/sim/clock.h"
#include "tests/sim/simbus.h"
#include "tests/sim/uart_model.h"

namespace {

namespace u = bcm2835::uart0;
using sim::R;
using sim::Trace;
using sim::W;

constexpr uint64_t NO_LIMIT = ~uint64_t{0};

class LineInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::bus().reset();
        read_to = NO_LIMIT;
        write_to = NO_LIMIT;
        setInputEcho(1);
        drain();
    }
    void TearDown() override
    {
        setInputEcho(1);
        sim::bus().reset();
    }
    // Forget a CR the previous case may have ended on: one read of a lone LF
    // after it, or of an 'x' line.
    void drain()
    {
        sim::UartModel uart;
        uart.receive("x\n");
        char buffer[4];
        _read(0, buffer, 4);
        sim::bus().reset();
    }

    // Successive reads of count bytes until the input runs out (receive
    // time-out): what each returned.
    std::vector<std::string> reads(sim::UartModel& uart, int count)
    {
        std::vector<std::string> got;
        char buffer[64];
        for (;;) {
            const int n = _read(0, buffer, count);
            if (n <= 0) break;
            got.emplace_back(buffer, n);
        }
        EXPECT_FALSE(uart.read_while_empty);
        return got;
    }
};

// Each end of line, and mixtures of them, with the echo the user sees.
TEST_F(LineInput, CrAndLfAndCrLfEachEndOneLineDeliveredAsLf)
{
    struct Case {
        const char* typed;
        std::vector<std::string> lines;  // one per _read
        const char* echo;
    };
    const Case cases[] = {
        {"hello\r", {"hello\n"}, "hello\r\n"},
        {"hello\n", {"hello\n"}, "hello\r\n"},
        {"hello\r\n", {"hello\n"}, "hello\r\n"},
        {"a\rb\r\nc\n", {"a\n", "b\n", "c\n"}, "a\r\nb\r\nc\r\n"},
        {"\r\r", {"\n", "\n"}, "\r\n\r\n"},        // two empty lines
        {"\n\r\n", {"\n", "\n"}, "\r\n\r\n"},      // LF, then CR LF
        {"\n\n", {"\n", "\n"}, "\r\n\r\n"},        // an LF after an LF is a line
        {"a\r\r\nb\n", {"a\n", "\n", "b\n"}, "a\r\n\r\nb\r\n"},
        {"tab\there\r", {"tab\there\n"}, "tab\there\r\n"},
        // Backspace (DEL from most terminals, BS from some) erases on both
        // sides; at the start of a line there is nothing to erase.
        {"helo\x7flo\r", {"hello\n"}, "helo\b \blo\r\n"},
        {"ab\b\bc\n", {"c\n"}, "ab\b \b\b \bc\r\n"},
        {"\x7f\ba\r", {"a\n"}, "a\r\n"},
        {"x\r\x7fy\r", {"x\n", "y\n"}, "x\r\ny\r\n"},  // not across an end of line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
        drain();
        sim::Clock clock(0, 10);
        sim::UartModel uart(&clock);
        setSerialTimeout(1, 0);
        uart.receive(c.typed);
        EXPECT_EQ(reads(uart, 64), c.lines);
        EXPECT_EQ(uart.sent, c.echo);
        setSerialTimeout(0, 0);
    }
}

// The LF of a CR LF may arrive in a later read: it is still swallowed.
TEST_F(LineInput, TheLfOfACrLfIsSwallowedInTheNextRead)
{
    sim::Clock clock(0, 10);
    sim::UartModel uart(&clock);
    setSerialTimeout(1, 0);
    uart.receive("one\r");
    char buffer[16];
    ASSERT_EQ(_read(0, buffer, 16), 4);
    uart.receive("\ntwo\n");
    EXPECT_EQ(reads(uart, 16), std::vector<std::string>{"two\n"});
}

TEST_F(LineInput, ACountEndsTheReadMidLine)
{
    sim::Clock clock(0, 10);
    sim::UartModel uart(&clock);
    setSerialTimeout(1, 0);
    uart.receive("abcde\r");
    EXPECT_EQ(reads(uart, 2), (std::vector<std::string>{"ab", "cd", "e\n"}));
}

TEST_F(LineInput, EchoOffSendsNothingAndOnAgainResumes)
{
    sim::Clock clock(0, 10);
    sim::UartModel uart(&clock);
    setSerialTimeout(1, 0);
    setInputEcho(0);
    uart.receive("quiet!\x7f\r");  // still erased, silently
    EXPECT_EQ(reads(uart, 16), std::vector<std::string>{"quiet\n"});
    EXPECT_EQ(uart.sent, "");
    setInputEcho(7);  // any non-zero value
    uart.receive("loud\n");
    EXPECT_EQ(reads(uart, 16), std::vector<std::string>{"loud\n"});
    EXPECT_EQ(uart.sent, "loud\r\n");
}

TEST_F(LineInput, ATimeOutEndsTheReadWithWhatCame)
{
    sim::Clock clock(0, 10);
    sim::UartModel uart(&clock);
    setSerialTimeout(1, 0);
    uart.receive("par");
    char buffer[16];
    EXPECT_EQ(_read(0, buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "par");
    EXPECT_EQ(_read(0, buffer, 16), 0) << "end of input";
}

// Ctrl-D at the start of a line ends the input: that read returns 0, and
// nothing is echoed; within a line it is data. "At the start" means no byte
// of the line has been delivered, by this read or an earlier one; a line
// erased back to nothing is at its start again. Each case: what is typed,
// the count of each read, what each read returns ("" for 0), the echo.
TEST_F(LineInput, CtrlDAtTheStartOfALineEndsTheInputWithinItIsData)
{
    struct Case {
        const char* typed;
        int count;
        std::vector<std::string> reads;
        std::string echo;
    };
    const Case cases[] = {
        {"\x04", 16, {""}, ""},
        {"ab\x04" "c\n", 16, {"ab\x04" "c\n"}, "ab\x04" "c\r\n"},
        {"a\n\x04" "b\n", 16, {"a\n", "", "b\n"}, "a\r\nb\r\n"},
        {"x\r\x04", 16, {"x\n", ""}, "x\r\n"},
        {"ab\x04" "c\n", 2, {"ab", "\x04" "c", "\n"}, "ab\x04" "c\r\n"},  // delivered in parts
        {"a\x7f\x04", 16, {""}, "a\b \b"},                            // erased back to the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
        drain();
        sim::Clock clock(0, 10);
        sim::UartModel uart(&clock);
        setSerialTimeout(1, 0);
        uart.receive(c.typed);
        std::vector<std::string> got;
        char buffer[64];
        for (size_t i = 0; i < c.reads.size(); ++i) {
            const int n = _read(0, buffer, c.count);
            got.emplace_back(buffer, n > 0 ? n : 0);
        }
        EXPECT_EQ(got, c.reads);
        EXPECT_EQ(_read(0, buffer, c.count), 0) << "nothing left but the time-out";
        EXPECT_EQ(uart.sent, c.echo);
        setSerialTimeout(0, 0);
    }
}

class ReportLine : public ::testing::Test {
protected:
    void SetUp() override { sim::bus().reset(); }
    void TearDown() override { sim::bus().reset(); }
};

// FR is read before every DR write, and the byte waits while TXFF is set.
TEST_F(ReportLine, EachByteWaitsForRoomInTheTransmitFifo)
{
    sim::bus().script(u::FR, {u::FR_TXFF, u::FR_TXFF, 0, 0});
    lubench_report_text("ok");
    EXPECT_EQ(sim::bus().trace(), (Trace{R(u::FR, u::FR_TXFF), R(u::FR, u::FR_TXFF), R(u::FR, 0),
                                         W(u::DR, 'o'), R(u::FR, 0), W(u::DR, 'k')}));
}

TEST_F(ReportLine, BeginSwitchesTheTransmitterOnKeepingTheRest)
{
    sim::bus().set(u::CR, u::CR_RXE);
    lubench_report_begin();
    EXPECT_EQ(sim::bus().trace(),
              (Trace{R(u::CR, u::CR_RXE), W(u::CR, u::CR_RXE | u::CR_UARTEN | u::CR_TXE)}));
}

TEST_F(ReportLine, NumbersInHexAndDecimal)
{
    struct Case {
        void (*put)(uint32_t);
        uint32_t value;
        const char* text;
    };
    const Case cases[] = {
        {lubench_report_hex, 0, "0x00000000"},          {lubench_report_hex, 0xa1b4, "0x0000a1b4"},
        {lubench_report_hex, 0xFFFFFFFF, "0xffffffff"}, {lubench_report_decimal, 0, "0"},
        {lubench_report_decimal, 1048576, "1048576"},   {lubench_report_decimal, 0xFFFFFFFF, "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim::bus().reset();
        sim::UartModel uart;
        c.put(c.value);
        EXPECT_EQ(uart.sent, c.text);
    }
}

// Flush waits for an empty FIFO and an idle shift register; with UART0 or
// its transmitter off nothing would drain, so it returns after one look at CR.
TEST_F(ReportLine, FlushWaitsForTheLastByteToLeave)
{
    sim::bus().set(u::CR, u::CR_UARTEN | u::CR_TXE);
    const uint32_t on = u::CR_UARTEN | u::CR_TXE;
    const uint32_t draining = u::FR_TXFE | u::FR_BUSY;  // FIFO empty, last byte going out
    sim::bus().script(u::FR, {0, draining, draining, u::FR_TXFE});
    lubench_report_flush();
    EXPECT_EQ(sim::bus().trace(), (Trace{R(u::CR, on), R(u::FR, 0), R(u::FR, draining), R(u::FR, draining),
                                         R(u::FR, u::FR_TXFE), R(u::FR, u::FR_TXFE)}));

    // Bytes queued (TXFE clear) that cannot leave on a board; here FR turns
    // empty at the second read, so a flush that polled would end, and show.
    for (const uint32_t cr : {0u, u::CR_UARTEN, u::CR_TXE, u::CR_UARTEN | u::CR_RXE}) {
        SCOPED_TRACE("CR " + std::to_string(cr));
        sim::bus().reset();
        sim::bus().set(u::CR, cr);
        sim::bus().script(u::FR, {0, u::FR_TXFE});
        lubench_report_flush();
        EXPECT_EQ(sim::bus().trace(), (Trace{R(u::CR, cr)}));
    }
}

}  // namespace
