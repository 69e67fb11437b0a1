// The system calls' logic on the simulated UART: the program break against a
// stand-in for the processor's stack pointer, and the byte paths of _write
// and _read with time-outs. What needs newlib's own records runs on the
// processor in the test image.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "drivers/serial.h"
#include "runtime/syscalls.h"
#include "startup/startup.h"
#include "tests/sim/clock.h"
#include "tests/sim/simbus.h"
#include "tests/sim/uart_model.h"

// Stand-ins for what the link and the processor provide on the board: the
// memory above the zero-initialised data, and the stack pointer.
namespace {
uintptr_t fake_sp;
}  // namespace

extern "C" {
alignas(8) char __bss_end[4096];
uintptr_t lubench_stack_pointer(void) { return fake_sp; }
}

namespace {
char* const memory = __bss_end;
}  // namespace

namespace {

constexpr uint64_t NO_LIMIT = ~uint64_t{0};

class ProgramBreak : public ::testing::Test {
protected:
    void SetUp() override
    {
        heap_end = memory;
        prev_heap_end = nullptr;
        fake_sp = reinterpret_cast<uintptr_t>(memory + 1024);
    }
};

TEST(ProgramBreakAtLoad, StartsAtTheEndOfTheZeroInitialisedData)
{
    EXPECT_EQ(heap_end, __bss_end);
}

TEST_F(ProgramBreak, ZeroReturnsTheBreakAndRecordsIt)
{
    EXPECT_EQ(_sbrk(0), memory);
    EXPECT_EQ(heap_end, memory);
    EXPECT_EQ(prev_heap_end, memory);
}

TEST_F(ProgramBreak, ABreakAtTheStackPointerSucceedsOneByteMoreIsRefused)
{
    EXPECT_EQ(_sbrk(1000), memory);
    EXPECT_EQ(_sbrk(24), memory + 1000);  // new break == stack pointer
    EXPECT_EQ(heap_end, memory + 1024);
    EXPECT_EQ(_sbrk(1), reinterpret_cast<void*>(-1));
    EXPECT_EQ(heap_end, memory + 1024) << "a refused request moves nothing";
    EXPECT_EQ(prev_heap_end, memory + 1024) << "but records the break it saw";
}

TEST_F(ProgramBreak, NegativeIncrementLowersTheBreak)
{
    _sbrk(512);
    EXPECT_EQ(_sbrk(-256), memory + 512);
    EXPECT_EQ(heap_end, memory + 256);
}

TEST_F(ProgramBreak, TheLimitFollowsTheStackAsItIsAtEachRequest)
{
    fake_sp = reinterpret_cast<uintptr_t>(memory + 100);
    EXPECT_EQ(_sbrk(200), reinterpret_cast<void*>(-1));
    fake_sp = reinterpret_cast<uintptr_t>(memory + 300);
    EXPECT_EQ(_sbrk(200), memory);
}

class UartCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::bus().reset();
        read_to = NO_LIMIT;
        write_to = NO_LIMIT;
    }
    void TearDown() override
    {
        read_to = NO_LIMIT;
        write_to = NO_LIMIT;
        sim::bus().reset();
    }
};

TEST_F(UartCalls, WriteSendsEveryByteUnchangedWhateverTheDescriptor)
{
    sim::UartModel uart;
    const char bytes[] = {'a', '\n', char(0xFF), '\0', 'z'};
    EXPECT_EQ(_write(7, bytes, 5), 5);
    EXPECT_EQ(uart.sent, std::string(bytes, 5));
}

TEST_F(UartCalls, WriteOfNoBytesTouchesNothing)
{
    EXPECT_EQ(_write(1, "abc", 0), 0);
    EXPECT_EQ(_write(1, "abc", -3), -3);
    EXPECT_TRUE(sim::bus().trace().empty());
}

// With a transmit time-out set and the FIFO full, _write reports what went
// out, not the count it was asked for.
TEST_F(UartCalls, WriteCountsOnlyTheBytesTheUartTook)
{
    sim::Clock clock(0, 10);
    sim::UartModel uart(&clock);
    setSerialTimeout(0, 1);  // 1 ms
    uart.tx_room = 3;
    EXPECT_EQ(_write(1, "abcdef", 6), 3);
    EXPECT_EQ(uart.sent, "abc");
    EXPECT_FALSE(uart.wrote_while_full);
    EXPECT_EQ(_write(1, "gh", 2), -1) << "none of a positive count went out";
    EXPECT_EQ(uart.sent, "abc");
}

TEST_F(UartCalls, ReadStopsAfterALineFeed)
{
    sim::UartModel uart;
    uart.receive("ab\ncd");
    char buffer[16] = {};
    EXPECT_EQ(_read(0, buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "ab\n");
    EXPECT_EQ(uart.rx_waiting(), 2u);
}

TEST_F(UartCalls, ReadStopsAtTheCountAndATimeOutEndsInput)
{
    sim::Clock clock(0, 10);
    sim::UartModel uart(&clock);
    setSerialTimeout(1, 0);
    uart.receive("abcdef");
    char buffer[8] = {};
    EXPECT_EQ(_read(0, buffer, 4), 4);
    EXPECT_EQ(_read(0, buffer, 8), 2) << "the bytes before the time-out";
    EXPECT_EQ(_read(0, buffer, 8), 0) << "end of input";
}

}  // namespace
