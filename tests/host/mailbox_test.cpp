// The property mailbox and the board query on the simulated bus, against a
// VideoCore model: the buffer as handed over, the hand-over in order with
// its cache maintenance, replies that fail in each way, bounded waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/board.h"
#include "drivers/mailbox.h"
#include "tests/sim/clock.h"
#include "tests/sim/mailbox_model.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;
namespace mb = bcm2835::mailbox;

constexpr std::uint32_t ALIAS = 0x4000'0000;
constexpr std::uint32_t CHANNEL = 8;
constexpr std::uint32_t TIMEOUT_US = 100'000;

struct Values {
    std::uint32_t revision, base, size, arm, core, uart;
    bool operator==(const Values&) const = default;
};

Values board_values()
{
    return {board_revision(),     board_memory_base(),  board_memory_size(),
            board_arm_clock_hz(), board_core_clock_hz(), board_uart_clock_hz()};
}

void PrintTo(const Values& v, std::ostream* os)
{
    *os << "revision " << v.revision << " memory " << v.base << "+" << v.size << " arm " << v.arm << " core "
        << v.core << " uart " << v.uart;
}

constexpr Values DEFAULTS{0, 0, 0x0640'0000, 700'000'000, 150'000'000, 3'000'000};

// A board whose every value differs from the defaults: a Pi 1 B+ at 250 MHz
// core, 48 MHz UART, 900 MHz ARM, 256 MiB from 0x10000.
void b_plus(MailboxModel& vc)
{
    vc.revision = 0x0090'0032;
    vc.memory_base = 0x1'0000;
    vc.memory_size = 0x1000'0000;
    vc.clocks = {{2, 48'000'000}, {3, 900'000'000}, {4, 250'000'000}};
}
constexpr Values B_PLUS{0x0090'0032, 0x1'0000, 0x1000'0000, 900'000'000, 250'000'000, 48'000'000};

class Mailbox : public ::testing::Test {
protected:
    void SetUp() override { bus().reset(); }
};

TEST_F(Mailbox, BoardQueryHandsOverThisBufferByteForByte)
{
    MailboxModel vc;
    ASSERT_EQ(board_init(), 0);
    ASSERT_EQ(vc.requests.size(), 1u);
    // Size 128 (whole cache lines), request code 0; revision (4 bytes),
    // ARM memory (8), clock rates of the ARM (3), core (4) and UART (2),
    // each with request code 0 and its values zero but the clock id; end tag.
    const std::uint8_t expected[128] = {
        0x80, 0, 0, 0,  0, 0, 0, 0,
        0x02, 0, 0x01, 0,  4, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0x05, 0, 0x01, 0,  8, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0x02, 0, 0x03, 0,  8, 0, 0, 0,  0, 0, 0, 0,  3, 0, 0, 0,  0, 0, 0, 0,
        0x02, 0, 0x03, 0,  8, 0, 0, 0,  0, 0, 0, 0,  4, 0, 0, 0,  0, 0, 0, 0,
        0x02, 0, 0x03, 0,  8, 0, 0, 0,  0, 0, 0, 0,  2, 0, 0, 0,  0, 0, 0, 0,
        0, 0, 0, 0,
    };
    std::vector<std::uint8_t> sent(vc.requests[0].size() * 4);
    std::memcpy(sent.data(), vc.requests[0].data(), sent.size());
    EXPECT_EQ(sent, std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
    EXPECT_TRUE(vc.faults.empty()) << vc.faults[0];
}

// Clean the buffer's lines, wait for room, hand over its bus address on
// channel 8, wait for the reply, take it, invalidate the lines.
TEST_F(Mailbox, HandOverInOrderWithTheCacheMaintenance)
{
    MailboxModel vc;
    vc.full_reads = 2;
    vc.empty_reads = 3;
    ASSERT_EQ(board_init(), 0);
    ASSERT_EQ(vc.messages.size(), 1u);
    const std::uint32_t message = vc.messages[0];
    const mmio::Address buffer = message & ~(ALIAS | 0xF);
    EXPECT_EQ(message, buffer | ALIAS | CHANNEL);
    EXPECT_EQ(buffer % 32, 0u) << "the buffer has its cache lines to itself";
    EXPECT_EQ(without_timer(bus().trace()),
              (Trace{Clean(buffer, 128), R(mb::WRITE_STATUS, mb::STATUS_FULL), R(mb::WRITE_STATUS, mb::STATUS_FULL),
                     R(mb::WRITE_STATUS, 0), W(mb::WRITE, message), R(mb::STATUS, mb::STATUS_EMPTY),
                     R(mb::STATUS, mb::STATUS_EMPTY), R(mb::STATUS, mb::STATUS_EMPTY), R(mb::STATUS, 0),
                     R(mb::READ, message), Invalidate(buffer, 128)}));
    EXPECT_TRUE(vc.faults.empty()) << vc.faults[0];
    EXPECT_EQ(board_values(), (Values{0x0092'0092, 0, 0x1C00'0000, 700'000'000, 700'000'000, 3'000'000}));
}

// Replies on other channels, or to another buffer, are taken and dropped.
TEST_F(Mailbox, StrayRepliesAreDropped)
{
    MailboxModel vc;
    b_plus(vc);
    vc.stray = {0x4000'1231, 0x4000'1238};
    ASSERT_EQ(board_init(), 0);
    EXPECT_EQ(bus().count(Op::Read, mb::READ), 3u);
    EXPECT_TRUE(vc.faults.empty()) << vc.faults[0];
    EXPECT_EQ(board_values(), B_PLUS);
}

// Each failure: the result of board_init and which values fall back to
// their defaults. Before each, a full answer has set every value, so a
// fallback must also undo an earlier answer.
TEST_F(Mailbox, FailedRepliesFallBackToTheDefaults)
{
    struct Case {
        const char* what;
        void (*fault)(MailboxModel&);
        std::int32_t result;
        Values values;
    };
    const Case cases[] = {
        {"error code", [](MailboxModel& vc) { vc.answer = MailboxModel::Answer::Refuse; }, MAILBOX_REFUSED, DEFAULTS},
        {"no answer", [](MailboxModel& vc) { vc.answer = MailboxModel::Answer::Silent; }, MAILBOX_NO_REPLY, DEFAULTS},
        {"mailbox full", [](MailboxModel& vc) { vc.full_reads = MailboxModel::FOREVER; }, MAILBOX_BUSY, DEFAULTS},
        {"revision short", [](MailboxModel& vc) { vc.short_tag = 0; }, 1,
         {0, 0x1'0000, 0x1000'0000, 900'000'000, 250'000'000, 48'000'000}},
        {"memory short", [](MailboxModel& vc) { vc.short_tag = 1; }, 1,
         {0x0090'0032, 0, 0x0640'0000, 900'000'000, 250'000'000, 48'000'000}},
        {"ARM clock short", [](MailboxModel& vc) { vc.short_tag = 2; }, 1,
         {0x0090'0032, 0x1'0000, 0x1000'0000, 700'000'000, 250'000'000, 48'000'000}},
        {"core clock short", [](MailboxModel& vc) { vc.short_tag = 3; }, 1,
         {0x0090'0032, 0x1'0000, 0x1000'0000, 900'000'000, 150'000'000, 48'000'000}},
        {"UART clock unanswered", [](MailboxModel& vc) { vc.unanswered_tag = 4; }, 1,
         {0x0090'0032, 0x1'0000, 0x1000'0000, 900'000'000, 250'000'000, 3'000'000}},
        {"core clock 0 Hz", [](MailboxModel& vc) { vc.clocks.erase(4); }, 1,
         {0x0090'0032, 0x1'0000, 0x1000'0000, 900'000'000, 150'000'000, 48'000'000}},
        {"two short", [](MailboxModel& vc) { vc.short_tag = 1, vc.unanswered_tag = 2; }, 2,
         {0x0090'0032, 0, 0x0640'0000, 700'000'000, 250'000'000, 48'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus().reset();
        {
            MailboxModel first;
            b_plus(first);
            ASSERT_EQ(board_init(), 0);
            ASSERT_EQ(board_values(), B_PLUS);
        }
        bus().reset();
        Clock clock(0, 1000);
        MailboxModel vc;
        b_plus(vc);
        c.fault(vc);
        EXPECT_EQ(board_init(), c.result);
        EXPECT_EQ(board_values(), c.values);
        if (c.result == MAILBOX_BUSY) {
            EXPECT_TRUE(vc.messages.empty()) << "nothing handed over";
        }
        EXPECT_TRUE(vc.faults.empty()) << vc.faults[0];
    }
}

// Each wait ends at the first timer reading at or past 100 ms after it
// began; a wait that ends in time loses nothing.
TEST_F(Mailbox, EachWaitIsBoundedByTheTimer)
{
    struct Case {
        const char* what;
        unsigned full_reads, empty_reads;
        MailboxModel::Answer answer;
        std::int32_t result;
    };
    const Case cases[] = {
        {"mailbox 1 full for good", MailboxModel::FOREVER, 0, MailboxModel::Answer::Tags, MAILBOX_BUSY},
        {"no reply", 0, 0, MailboxModel::Answer::Silent, MAILBOX_NO_REPLY},
        {"full for 99 ms, reply after 99 ms", 99, 99, MailboxModel::Answer::Tags, MAILBOX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus().reset();
        Clock clock(0, 1000);
        MailboxModel vc;
        vc.full_reads = c.full_reads;
        vc.empty_reads = c.empty_reads;
        vc.answer = c.answer;
        EXPECT_EQ(board_init(), c.result);
        const std::vector<std::uint64_t>& t = clock.readings();
        ASSERT_GE(t.size(), 2u);
        if (c.result == MAILBOX_OK) {
            EXPECT_TRUE(vc.faults.empty()) << vc.faults[0];
            continue;
        }
        // The wait that gave up began with the reading whose deadline the
        // last reading reached; the one before it had not.
        const std::uint64_t began = c.result == MAILBOX_BUSY ? t.front() : t[t.size() - 1 - TIMEOUT_US / 1000];
        EXPECT_EQ(t.back(), began + TIMEOUT_US);
        EXPECT_LT(t[t.size() - 2], began + TIMEOUT_US);
    }
}

TEST_F(Mailbox, BadBuffersTouchNothing)
{
    alignas(32) std::uint32_t buffer[16] = {};
    struct Case {
        const char* what;
        std::uint32_t* at;
        std::uint32_t size;
    };
    const Case cases[] = {
        {"null", nullptr, 0},
        {"4-byte aligned", &buffer[1], 24},
        {"8-byte aligned", &buffer[2], 24},
        // With the data cache on, a line shared with other data would lose
        // it when the reply's lines are invalidated.
        {"16-byte aligned", &buffer[4], 32},
        {"size 12, part of a line", buffer, 12},
        {"size 44, not whole lines", buffer, 44},
        {"size 8, below the smallest", buffer, 8},
        {"size 0", buffer, 0},
        {"size 14, not whole words", buffer, 14},
        {"size 4100, above 4096", buffer, 4100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus().reset();
        Clock clock(0, 1000);  // a buffer wrongly taken fails in time
        MailboxModel vc;
        if (c.at != nullptr) c.at[0] = c.size;
        EXPECT_EQ(mailbox_property(c.at), MAILBOX_BAD_BUFFER);
        EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());
    }
    // The smallest and the largest are taken.
    for (std::uint32_t size : {32u, 4096u}) {
        bus().reset();
        MailboxModel vc;
        alignas(32) static std::uint32_t big[1024];
        big[0] = size, big[1] = 0, big[2] = 0;
        EXPECT_EQ(mailbox_property(big), MAILBOX_OK) << size;
        EXPECT_TRUE(vc.faults.empty()) << vc.faults[0];
    }
}

// The tag walk reads only words inside the buffer's size and before its end
// tag, and gives a tag's values only when they were answered in full.
TEST_F(Mailbox, TagValuesOnlyForAnsweredTagsInsideTheBuffer)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> buffer;
        std::uint32_t index, bytes;
        int found;  // word index of the values, or -1
    };
    constexpr std::uint32_t OK4 = 0x8000'0004, OK8 = 0x8000'0008;
    const Case cases[] = {
        {"first tag", {32, 0x8000'0000, 1, 4, OK4, 7, 0, 0}, 0, 4, 5},
        {"second tag", {44, 0x8000'0000, 1, 4, OK4, 7, 2, 8, OK8, 5, 6, 0}, 1, 8, 9},
        {"odd-sized area rounds up", {44, 0x8000'0000, 1, 5, OK4, 7, 7, 2, 4, OK4, 5, 0}, 1, 4, 10},
        {"no response bit", {32, 0x8000'0000, 1, 4, 4, 7, 0, 0}, 0, 4, -1},
        {"answer shorter than asked", {32, 0x8000'0000, 1, 8, OK4, 7, 0, 0}, 0, 8, -1},
        {"asked beyond the area", {32, 0x8000'0000, 1, 4, OK8, 7, 0, 0}, 0, 8, -1},
        {"longer answer than the area", {32, 0x8000'0000, 1, 4, OK8, 7, 0, 0}, 0, 4, 5},
        {"past the end tag", {44, 0x8000'0000, 1, 4, OK4, 7, 0, 2, 4, OK4, 5, 0}, 1, 4, -1},
        {"area past the size", {24, 0x8000'0000, 1, 8, OK8, 7, 9, 0}, 0, 8, -1},
        {"header past the size", {16, 0x8000'0000, 0, 0, 1, 4, OK4, 7}, 0, 4, -1},
        {"huge area", {32, 0x8000'0000, 1, 0xFFFF'FFFF, OK4, 7, 0, 0}, 0, 4, -1},
        {"index past the last tag", {32, 0x8000'0000, 1, 4, OK4, 7, 0, 0}, 1, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t* v = mailbox_tag_values(c.buffer.data(), c.index, c.bytes);
        if (c.found < 0) {
            EXPECT_EQ(v, nullptr);
        } else {
            EXPECT_EQ(v, c.buffer.data() + c.found);
        }
    }
    EXPECT_EQ(mailbox_tag_values(nullptr, 0, 0), nullptr);
}

}  // namespace
