// I2C master on BSC1: exact register traffic on the simulated bus, and whole
// conversations with slave devices behind the BSC1 controller model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/i2c1.h"
#include "tests/sim/bsc1_model.h"
#include "tests/sim/clock.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;
namespace bsc = bcm2835::bsc1;
namespace gpio = bcm2835::gpio;

// The three status bits the traces expect to be written to S before a transfer is set up. The
// controller clears such a flag when a one is written to it, so an error from the transfer before
// can't be taken for a new one.
constexpr std::uint32_t CLEAR_STATUS = bsc::S_CLKT | bsc::S_ERR | bsc::S_DONE;
// C value that starts a write. A read is the same value with C_READ added.
constexpr std::uint32_t START = bsc::C_I2CEN | bsc::C_ST;
// Wait, per byte, between starting the read of a joined transfer and collecting its bytes. It is
// counted for the queued bytes plus one: 13 bytes give 14 x 1747 = 24458 us.
constexpr std::uint32_t JOINED_PAUSE_PER_BYTE_US = 1747;

// The driver keeps its state in globals, which bus().reset() doesn't touch, so without this a
// queued message or a changed divider would carry over into the next case.
void reset_driver()
{
    // The divider the first case of the begin test expects when no speed has been set.
    divider = 1500;
    // readmode is 1 while a joined write waits for its read. Left set, it would make the next
    // Wire1_requestFrom take the joined path.
    readmode = 0;
    txBufferIndex = txBufferLength = rxBufferIndex = rxBufferLength = 0;
    std::fill(std::begin(txBuffer), std::end(txBuffer), 0);
    std::fill(std::begin(rxBuffer), std::end(rxBuffer), 0);
}

// Consecutive values from first, so a lost, repeated or swapped byte shows up in a comparison:
// message(13, 0x70) is 0x70 to 0x7C. The cast wraps past 0xFF to 0.
std::vector<std::uint8_t> message(std::size_t length, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Appends to whatever is already queued and fails if the 64-byte buffer can't take all of it.
// ASSERT_EQ needs a void function and leaves just this helper, so the calling test runs on after a
// failure.
void queue(const std::vector<std::uint8_t>& bytes)
{
    ASSERT_EQ(Wire1_writeData(bytes.data(), static_cast<std::uint32_t>(bytes.size())), bytes.size());
}

// No controller model is attached here. Scripted registers answer with the listed readings in
// order; an unscripted one reads back what was last written to it, so the traces can state the
// value of a read as well as its place.
class Wire1Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus().reset();
        reset_driver();
    }
};

// Wire1_setSpeed just stores the divider, and Wire1_begin writes it to DIV. The low 16 bits
// survive: 0x12345 becomes 0x2345 and 0x10000 becomes 0.
TEST_F(Wire1Trace, BeginRoutesPinsWritesDividerAndEmptiesBuffers)
{
    struct Case {
        std::optional<std::uint32_t> speed;  // Wire1_setSpeed before Wire1_begin
        std::uint32_t div;
    };
    const Case cases[] = {{std::nullopt, 1500}, {2500, 2500}, {0x12345, 0x2345}, {0x10000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("DIV " + std::to_string(c.div));
        bus().reset();
        if (c.speed) Wire1_setSpeed(*c.speed);
        EXPECT_TRUE(bus().trace().empty());
        // Dirty values in all the buffer counters and in readmode, so the zeros checked below can
        // only come from Wire1_begin.
        txBufferIndex = 3, txBufferLength = 3, rxBufferIndex = 1, rxBufferLength = 2, readmode = 1;

        Wire1_begin();
        // GPFSEL0 has three bits a pin, so GPIO 2 starts at bit 6 and GPIO 3 at bit 9. The second
        // read returns the first result, which shows that routing one pin keeps the other.
        constexpr std::uint32_t sda1 = gpio::FSEL_ALT0 << 6, scl1 = gpio::FSEL_ALT0 << 9;
        EXPECT_EQ(bus().trace(), (Trace{R(gpio::GPFSEL0, 0), W(gpio::GPFSEL0, sda1),
                                        R(gpio::GPFSEL0, sda1), W(gpio::GPFSEL0, sda1 | scl1),
                                        W(bsc::DIV, c.div)}));
        EXPECT_EQ(txBufferIndex + txBufferLength + rxBufferIndex + rxBufferLength, 0u);
        EXPECT_EQ(readmode, 0);  // a queued joined write is abandoned
        reset_driver();
    }
}

// Bit 0, the direction bit of the 8-bit form, is shifted out: 0xD0 and 0xD1 both give 0x68, and
// 0x01 gives 0. Two writes to A are expected because Wire1_beginTransmission and Wire1_requestFrom
// both set the address.
TEST_F(Wire1Trace, AddressesAreGivenInEightBitForm)
{
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {0xD0, 0x68}, {0xD1, 0x68}, {0xA0, 0x50}, {0x01, 0x00}, {0xFF, 0x7F}};
    for (const auto& [address, seven_bit] : cases) {
        SCOPED_TRACE("address " + std::to_string(address));
        bus().reset();
        // DONE is already showing, so the read of no bytes ends without waiting for data.
        bus().script(bsc::S, {bsc::S_DONE});
        Wire1_beginTransmission(address);
        Wire1_requestFrom(address, 0);
        EXPECT_EQ(bus().writes(bsc::A), (std::vector<std::uint32_t>{seven_bit, seven_bit}));
    }
}

// 13 bytes go to the FIFO before the start, the other 7 one each time TXW is
// seen; S is no longer asked for TXW once every byte is in the FIFO.
TEST_F(Wire1Trace, TwentyByteWritePrefillsThirteenAndFeedsTheRestOnTxw)
{
    const std::vector<std::uint8_t> bytes = message(20, 0x40);
    constexpr std::uint32_t busy = bsc::S_TA;
    // The first reading has READ still set, as after an earlier read. Wire1_beginTransmission has
    // to write C back without it, or the message would go out as a read.
    bus().script(bsc::C, {bsc::C_I2CEN | bsc::C_READ, bsc::C_I2CEN, bsc::C_I2CEN});

    // The first three accesses belong to Wire1_beginTransmission, the rest to
    // Wire1_endTransmission. Flags and FIFO are cleared before DLEN and the first bytes are
    // written, and the start comes last; a later FIFO clear would throw the prefilled bytes away.
    Trace expected{W(bsc::A, 0x50), R(bsc::C, bsc::C_I2CEN | bsc::C_READ), W(bsc::C, bsc::C_I2CEN),
                   W(bsc::S, CLEAR_STATUS), R(bsc::C, bsc::C_I2CEN),
                   W(bsc::C, bsc::C_I2CEN | bsc::C_CLEAR), W(bsc::DLEN, 20)};
    for (int i = 0; i < 13; ++i) expected.push_back(W(bsc::FIFO, bytes[i]));
    expected.insert(expected.end(), {R(bsc::C, bsc::C_I2CEN), W(bsc::C, START)});

    std::vector<std::uint32_t> status;
    // Adds a reading to both the script and the expected trace, so the two can't drift apart.
    auto poll = [&](std::initializer_list<std::uint32_t> reads) {
        for (std::uint32_t s : reads) {
            status.push_back(s);
            expected.push_back(R(bsc::S, s));
        }
    };
    // One round of the feed loop reads S four times, for DONE, ERR, CLKT and TXW in turn. The
    // extra round before byte 16 leaves TXW clear, which must cost four reads and no FIFO write.
    for (int i = 13; i < 20; ++i) {
        if (i == 16) poll({busy, busy, busy, busy});  // TXW clear: no byte this round
        poll({busy, busy, busy, busy | bsc::S_TXW});   // DONE, ERR, CLKT clear; TXW
        expected.push_back(W(bsc::FIFO, bytes[i]));
    }
    poll({busy, busy, busy});  // every byte handed over: TXW not asked for
    // The reading that shows DONE is the last one: no further read of S follows it before the
    // result is returned.
    poll({bsc::S_DONE});
    bus().script(bsc::S, status);

    Wire1_beginTransmission(0xA0);
    queue(bytes);
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_SUCCESS);
    EXPECT_EQ(bus().trace(), expected);
    EXPECT_EQ(txBufferLength, 20u);
    EXPECT_EQ(txBufferIndex, 20u);  // kept: the message can be sent again
}

// The write is queued by Wire1_endTransmission(0) (C gets only the FIFO
// clear), started by Wire1_requestFrom, which waits for TA, starts the read
// behind it and pauses 1747 us x 14 before it collects the bytes.
TEST_F(Wire1Trace, RepeatedStartReadQueuesWriteThenStartsBothAndPauses)
{
    const std::vector<std::uint8_t> bytes = message(13, 0x70);
    Wire1_beginTransmission(0xD0);
    queue(bytes);
    // Drops the register traffic of Wire1_beginTransmission from the trace. The queued bytes stay,
    // since they are in the driver's globals.
    bus().reset();
    // The first reading serves the FIFO clear in Wire1_endTransmission, the other three
    // Wire1_requestFrom: starting the write, setting READ and starting the read. The last one
    // therefore already shows READ.
    bus().script(bsc::C, {bsc::C_I2CEN, bsc::C_I2CEN, bsc::C_I2CEN, bsc::C_I2CEN | bsc::C_READ});
    constexpr std::uint32_t busy = bsc::S_TA;
    constexpr std::uint32_t done = bsc::S_DONE;
    // Five bytes are asked for, but DONE comes after one, and the drain finds three more before
    // RXD clears. The result is thus 4, the number received, not the number requested.
    bus().script(bsc::S, {0, busy,                                   // until TA
                          busy, busy, busy, busy | bsc::S_RXD,       // a byte
                          busy, busy, busy, busy,                    // none yet
                          done,                                      // DONE
                          done | bsc::S_RXD, done | bsc::S_RXD, done | bsc::S_RXD, done});  // drain
    bus().script(bsc::FIFO, {0x11, 0x22, 0x33, 0x44});
    constexpr std::uint64_t t0 = 5'000'000;
    constexpr std::uint64_t pause = JOINED_PAUSE_PER_BYTE_US * 14;
    // Steps of half the pause put the third reading exactly on the deadline, which must already
    // end the wait.
    Clock clock(t0, pause / 2);
    namespace t = bcm2835::systimer;

    Trace expected{W(bsc::S, CLEAR_STATUS), R(bsc::C, bsc::C_I2CEN),
                   W(bsc::C, bsc::C_I2CEN | bsc::C_CLEAR), W(bsc::DLEN, 13)};
    for (std::uint8_t b : bytes) expected.push_back(W(bsc::FIFO, b));
    EXPECT_EQ(Wire1_endTransmission(0), WIRE1_SUCCESS);
    EXPECT_EQ(readmode, 1);
    EXPECT_EQ(bus().trace(), expected);

    // Clears the recorded accesses but leaves the scripts where they are, so Wire1_requestFrom
    // goes on with the next scripted readings.
    bus().clear_trace();
    EXPECT_EQ(Wire1_requestFrom(0x42, 5), 4u);  // the address argument plays no part
    // DLEN 5 is written after TA is seen, so it can't replace the length of the queued write
    // before that has started. A time is read as CHI, CLO, CHI; an equal second CHI shows that the
    // high word didn't change while the low one was read.
    EXPECT_EQ(bus().trace(),
              (Trace{R(bsc::C, bsc::C_I2CEN), W(bsc::C, START),
                     R(bsc::S, 0), R(bsc::S, busy),
                     W(bsc::DLEN, 5),
                     R(bsc::C, bsc::C_I2CEN), W(bsc::C, bsc::C_I2CEN | bsc::C_READ),
                     R(bsc::C, bsc::C_I2CEN | bsc::C_READ), W(bsc::C, START | bsc::C_READ),
                     R(t::CHI, 0), R(t::CLO, t0), R(t::CHI, 0),                     // start
                     R(t::CHI, 0), R(t::CLO, t0 + pause / 2), R(t::CHI, 0),         // not yet
                     R(t::CHI, 0), R(t::CLO, t0 + pause), R(t::CHI, 0),             // deadline
                     R(bsc::S, busy), R(bsc::S, busy), R(bsc::S, busy), R(bsc::S, busy | bsc::S_RXD),
                     R(bsc::FIFO, 0x11),
                     R(bsc::S, busy), R(bsc::S, busy), R(bsc::S, busy), R(bsc::S, busy),
                     R(bsc::S, done),
                     R(bsc::S, done | bsc::S_RXD), R(bsc::FIFO, 0x22),
                     R(bsc::S, done | bsc::S_RXD), R(bsc::FIFO, 0x33),
                     R(bsc::S, done | bsc::S_RXD), R(bsc::FIFO, 0x44),
                     R(bsc::S, done)}));
    EXPECT_EQ(readmode, 0);
    EXPECT_EQ(Wire1_available(), 4u);
    for (int expected_byte : {0x11, 0x22, 0x33, 0x44}) EXPECT_EQ(Wire1_read(), expected_byte);
    // An empty buffer reads as 0, the same as a received zero byte; Wire1_available tells the two
    // apart.
    EXPECT_EQ(Wire1_read(), 0);
}

// Lengths 0, 1 and 13 wait 1747, 3494 and 24458 us. The extra byte means that even an empty
// message waits.
TEST_F(Wire1Trace, RepeatedStartPauseIs1747UsPerQueuedByteAndOneMore)
{
    for (std::uint32_t length : {0u, 1u, 13u}) {
        SCOPED_TRACE("message of " + std::to_string(length));
        bus().reset();
        reset_driver();
        Wire1_beginTransmission(0xA0);
        queue(message(length, 0));
        ASSERT_EQ(Wire1_endTransmission(0), WIRE1_SUCCESS);
        // TA ends the wait for the write to start, and DONE then ends the collection.
        bus().script(bsc::S, {bsc::S_TA, bsc::S_DONE});
        // With steps of 1 us the deadline is met exactly, so last reading minus first is the pause
        // itself. A coarser step could overshoot it.
        Clock clock(1'000'000, 1);  // every reading 1 us after the one before
        Wire1_requestFrom(0xA0, 1);
        EXPECT_EQ(clock.readings().back() - clock.readings().front(),
                  JOINED_PAUSE_PER_BYTE_US * (length + 1));
    }
}

// Issue decision: a NACK or a time-out is reported even though the
// controller shows DONE with it.
TEST_F(Wire1Trace, EndTransmissionResultFollowsErrorBitsEvenWithDone)
{
    // ERR outranks CLKT when both are set. The rows without DONE show that an error bit ends the
    // wait by itself; a loop that watched DONE alone would never return on them.
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {bsc::S_DONE, WIRE1_SUCCESS},
        {bsc::S_DONE | bsc::S_ERR, WIRE1_NACK},
        {bsc::S_DONE | bsc::S_CLKT, WIRE1_CLOCK_TIMEOUT},
        {bsc::S_DONE | bsc::S_ERR | bsc::S_CLKT, WIRE1_NACK},
        {bsc::S_TA | bsc::S_ERR, WIRE1_NACK},
        {bsc::S_TA | bsc::S_CLKT, WIRE1_CLOCK_TIMEOUT},
        {bsc::S_ERR | bsc::S_CLKT, WIRE1_NACK},
    };
    for (const auto& [status, result] : cases) {
        SCOPED_TRACE("S " + std::to_string(status));
        bus().reset();
        bus().script(bsc::S, {status});
        Wire1_beginTransmission(0xA0);
        Wire1_writeByte(0x01);
        EXPECT_EQ(Wire1_endTransmission(1), result);
    }
}

// An empty message still writes DLEN 0 and starts the transfer.
TEST_F(Wire1Trace, EmptyMessageStartsATransferOfNoBytes)
{
    bus().script(bsc::S, {bsc::S_DONE});
    Wire1_beginTransmission(0xA0);
    bus().clear_trace();
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_SUCCESS);
    // Wire1_begin hasn't run, so C starts at 0 and I2CEN first appears with the start. The plain
    // bus stores C_CLEAR like any other bit, which is why it is read back and written again.
    EXPECT_EQ(bus().trace(), (Trace{W(bsc::S, CLEAR_STATUS), R(bsc::C, 0), W(bsc::C, bsc::C_CLEAR),
                                    W(bsc::DLEN, 0), R(bsc::C, bsc::C_CLEAR),
                                    W(bsc::C, bsc::C_CLEAR | START), R(bsc::S, bsc::S_DONE)}));
}

// The return value is the number of bytes stored, and what doesn't fit is dropped from the end.
// With 60 queued, 10 more store 64 - 60 = 4.
TEST_F(Wire1Trace, WritesStopAtSixtyFourBytesAndTouchNoRegister)
{
    Wire1_beginTransmission(0xA0);
    bus().clear_trace();
    for (int i = 0; i < WIRE1_BUFFER_LENGTH; ++i) EXPECT_EQ(Wire1_writeByte(static_cast<std::uint8_t>(i)), 1u);
    EXPECT_EQ(Wire1_writeByte(0xEE), 0u);
    EXPECT_EQ(txBufferIndex, 64u);
    EXPECT_EQ(txBuffer[63], 63);

    struct Case {
        std::uint32_t queued_before;
        std::size_t length;
        std::uint32_t appended;
    };
    const Case cases[] = {{0, 0, 0}, {0, 70, 64}, {60, 10, 4}, {63, 1, 1}, {64, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes after " + std::to_string(c.queued_before));
        const std::string text(c.length, 'x');
        // A different letter from the string's, so the count of 'x' below measures what
        // Wire1_writeString stored and nothing else.
        const std::vector<std::uint8_t> data(c.length, 'y');

        std::fill(std::begin(txBuffer), std::end(txBuffer), 0);
        txBufferIndex = c.queued_before;
        EXPECT_EQ(Wire1_writeString(text.c_str()), c.appended);
        EXPECT_EQ(txBufferIndex, c.queued_before + c.appended);
        EXPECT_EQ(std::count(std::begin(txBuffer), std::end(txBuffer), 'x'), c.appended);

        txBufferIndex = c.queued_before;
        EXPECT_EQ(Wire1_writeData(data.data(), static_cast<std::uint32_t>(c.length)), c.appended);
        EXPECT_EQ(txBufferIndex, c.queued_before + c.appended);
    }
    // The last case left the buffer full, where 0 would be returned anyway. With room again, the
    // zeros below are due to the null pointers.
    txBufferIndex = 0;
    EXPECT_EQ(Wire1_writeString(nullptr), 0u);
    EXPECT_EQ(Wire1_writeData(nullptr, 5), 0u);
    EXPECT_EQ(txBufferIndex, 0u);
    EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());
}

// Conversations with slaves behind the controller model: a 256-byte register
// file at 0x50 (0xA0 in 8-bit form) and a second one at 0x68 (0xD0).
class Wire1Bus : public ::testing::Test {
protected:
    // Wire1_begin comes last so that its pin routing and divider reach the model. Register r of
    // the memory holds 0xFF - r, so a byte read back names its register: 0xDF came from 0x20.
    void SetUp() override
    {
        bus().reset();
        reset_driver();
        model_ = std::make_unique<Bsc1Model>();
        // Time moves on 250 us with each reading, so the joined pause ends after a few readings
        // without real waiting.
        clock_ = std::make_unique<Clock>(0, 250);
        model_->attach(memory_);
        model_->attach(sensor_);
        for (int r = 0; r < 256; ++r) memory_.registers[r] = static_cast<std::uint8_t>(0xFF - r);
        Wire1_begin();
    }
    // Faults recorded by the model fail the test even if all its own expectations held.
    void TearDown() override
    {
        std::string text;
        for (const std::string& f : model_->faults()) text += f + "\n";
        EXPECT_TRUE(model_->faults().empty()) << text;
    }

    // Loops on Wire1_available, because the 0 that Wire1_read gives at the end could also be data.
    std::vector<int> read_all()
    {
        std::vector<int> bytes;
        while (Wire1_available() > 0) bytes.push_back(Wire1_read());
        return bytes;
    }

    std::unique_ptr<Bsc1Model> model_;
    std::unique_ptr<Clock> clock_;
    RegisterFile memory_{0x50};
    RegisterFile sensor_{0x68};
};

// The first byte sets the slave's register pointer and the rest go to successive registers, here
// 0x10 to 0x12. In the wire text S is a start, Sr a repeated start, P a stop, W or R the
// direction, + or - the acknowledge, and r a byte read.
TEST_F(Wire1Bus, WriteStoresBytesInTheSlave)
{
    Wire1_beginTransmission(0xA0);
    Wire1_writeByte(0x10);
    queue({0x01, 0x02, 0x03});
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_SUCCESS);
    EXPECT_EQ(model_->wire(), "S 50W+ 10+ 01+ 02+ 03+ P");
    EXPECT_EQ(memory_.registers[0x10], 0x01);
    EXPECT_EQ(memory_.registers[0x12], 0x03);
}

// One register byte and 63 data bytes fill the 64-byte buffer: 13 are prefilled and 51 fed later.
// Register r starts as 0xFF - r and receives 0x80 + r, which are never equal, so an unwritten
// register would fail the comparison.
TEST_F(Wire1Bus, FullBufferWriteIsFedThroughTheFifo)
{
    const std::vector<std::uint8_t> data = message(63, 0x80);
    Wire1_beginTransmission(0xA1);  // bit 0 of the address plays no part
    Wire1_writeByte(0x00);
    queue(data);
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_SUCCESS);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), memory_.registers.begin()));
}

TEST_F(Wire1Bus, ReadHandsOutBytesInOrderAndAsksForAtMost64)
{
    // Sets the slave's pointer directly, so a plain read can be tested without a write before it.
    memory_.pointer = 0x20;
    EXPECT_EQ(Wire1_requestFrom(0xA1, 3), 3u);
    EXPECT_EQ(model_->wire(), "S 50R+ rDF rDE rDD P");
    EXPECT_EQ(read_all(), (std::vector<int>{0xDF, 0xDE, 0xDD}));
    EXPECT_EQ(Wire1_read(), 0);

    memory_.pointer = 0;
    EXPECT_EQ(Wire1_requestFrom(0xA0, 100), 64u);
    // The cut to 64 is made in DLEN itself, so the slave is never asked for bytes the buffer
    // couldn't hold.
    EXPECT_EQ(bus().writes(bsc::DLEN).back(), 64u);
    const std::vector<int> bytes = read_all();
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes.front(), 0xFF);
    EXPECT_EQ(bytes.back(), 0xFF - 63);
}

TEST_F(Wire1Bus, WriteThenReadAreJoinedByARepeatedStart)
{
    Wire1_beginTransmission(0xA0);
    Wire1_writeByte(0x30);
    EXPECT_EQ(Wire1_endTransmission(0), WIRE1_SUCCESS);
    EXPECT_EQ(model_->wire(), "");  // nothing on the bus until the read
    EXPECT_EQ(Wire1_requestFrom(0xA0, 2), 2u);
    EXPECT_EQ(model_->wire(), "S 50W+ 30+ Sr 50R+ rCF rCE P");
    EXPECT_EQ(read_all(), (std::vector<int>{0xCF, 0xCE}));
    EXPECT_EQ(readmode, 0);

    // The longest joined write, 13 bytes, goes out whole.
    model_->clear_wire();
    Wire1_beginTransmission(0xA0);
    queue(message(13, 0x40));
    EXPECT_EQ(Wire1_endTransmission(0), WIRE1_SUCCESS);
    EXPECT_EQ(Wire1_requestFrom(0xA0, 1), 1u);
    // 0x40 is the register and the other twelve bytes fill 0x40 to 0x4B. The pointer then stands
    // at 0x4C, which still holds 0xFF - 0x4C = 0xB3.
    EXPECT_EQ(model_->wire(), "S 50W+ 40+ 41+ 42+ 43+ 44+ 45+ 46+ 47+ 48+ 49+ 4A+ 4B+ 4C+ Sr 50R+ rB3 P");
}

// A write queued with stop flag 0 and then not followed by its read is
// abandoned by the next transfer, message or begin: the read after it is a
// plain one that gets its bytes, the controller ends idle, and the next
// write reaches the slave whole.
TEST_F(Wire1Bus, AJoinedWriteLeftWaitingIsAbandonedByTheNextMessage)
{
    // Wire1_endTransmission(1) sends the waiting byte with a stop, so the pointer moves to 0x30.
    // The other two calls send nothing and leave the pointer at 0, where the read finds 0xFF and
    // 0xFE.
    struct Case {
        const char* name;
        void (*abandon)();
        const char* wire;        // what the abandoning call puts on the bus
        std::uint8_t first_read; // register the plain read starts at
    };
    const Case cases[] = {
        {"Wire1_endTransmission(1)", [] { Wire1_endTransmission(1); }, "S 50W+ 30+ P ", 0x30},
        {"Wire1_beginTransmission", [] { Wire1_beginTransmission(0xA0); }, "", 0x00},
        {"Wire1_begin", [] { Wire1_begin(); }, "", 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before left the pointer behind its last write and 0x77 in register 0x10. Undoing
        // both keeps a row from passing on old values.
        memory_.pointer = 0;
        memory_.registers[0x10] = 0;
        model_->clear_wire();

        Wire1_beginTransmission(0xA0);
        Wire1_writeByte(0x30);
        ASSERT_EQ(Wire1_endTransmission(0), WIRE1_SUCCESS);
        c.abandon();
        EXPECT_EQ(readmode, 0);

        EXPECT_EQ(Wire1_requestFrom(0xA0, 2), 2u);
        const int first = memory_.registers[c.first_read];
        EXPECT_EQ(read_all(), (std::vector<int>{first, first - 1}));
        EXPECT_FALSE(model_->transfer_active());

        Wire1_beginTransmission(0xA0);
        queue({0x10, 0x77});
        EXPECT_EQ(Wire1_endTransmission(1), WIRE1_SUCCESS);
        EXPECT_EQ(memory_.registers[0x10], 0x77);

        char reads[32];
        std::snprintf(reads, sizeof reads, "r%02X r%02X", first, first - 1);
        EXPECT_EQ(model_->wire(), std::string(c.wire) + "S 50R+ " + reads + " P S 50W+ 10+ 77+ P");
    }
}

// Issue decision: a joined write of more than 13 bytes is refused whole.
TEST_F(Wire1Bus, JoinedWriteLongerThanThirteenBytesIsRefused)
{
    Wire1_beginTransmission(0xA0);
    queue(message(14, 0x60));
    bus().clear_trace();
    EXPECT_EQ(Wire1_endTransmission(0), WIRE1_TOO_LONG);
    EXPECT_TRUE(bus().trace().empty()) << to_string(bus().trace());
    EXPECT_EQ(readmode, 0);
    // The refusal keeps the bytes queued but doesn't set txBufferLength, which would otherwise
    // take the message's length.
    EXPECT_EQ(txBufferIndex, 14u);
    EXPECT_EQ(txBufferLength, 0u);

    // The message is still there to be sent with a stop, and the next read
    // is a plain one.
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_SUCCESS);
    // The write stored 0x61 in register 0x60 and moved the pointer on, so it is set back here and
    // the read returns 0x61.
    memory_.pointer = 0x60;
    EXPECT_EQ(Wire1_requestFrom(0xA0, 1), 1u);
    EXPECT_EQ(model_->wire(),
              "S 50W+ 60+ 61+ 62+ 63+ 64+ 65+ 66+ 67+ 68+ 69+ 6A+ 6B+ 6C+ 6D+ P S 50R+ r61 P");
}

// A joined write reports success once it is queued, before the slave has been addressed. The
// missing acknowledge shows up later as 0 bytes from Wire1_requestFrom, and no repeated start
// follows on the wire.
TEST_F(Wire1Bus, AbsentAddressIsNotAcknowledged)
{
    Wire1_beginTransmission(0x60);
    Wire1_writeByte(0x01);
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_NACK);
    EXPECT_EQ(Wire1_requestFrom(0x61, 4), 0u);
    EXPECT_EQ(Wire1_available(), 0u);
    Wire1_beginTransmission(0x60);
    EXPECT_EQ(Wire1_endTransmission(0), WIRE1_SUCCESS);
    EXPECT_EQ(Wire1_requestFrom(0x60, 4), 0u);
    EXPECT_EQ(model_->wire(), "S 30W- P S 30R- P S 30W- P");
}

TEST_F(Wire1Bus, NackedByteIsReportedAndTheMessageCanBeSentAgain)
{
    // The slave acknowledges two data bytes and refuses the third. The second
    // Wire1_endTransmission sends the whole message again from the kept buffer, starting with its
    // register byte.
    memory_.accepts = 2;
    Wire1_beginTransmission(0xA0);
    queue({0x40, 0x01, 0x02});
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_NACK);
    memory_.accepts = SIZE_MAX;
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_SUCCESS);
    EXPECT_EQ(model_->wire(), "S 50W+ 40+ 01+ 02- P S 50W+ 40+ 01+ 02+ P");
    EXPECT_EQ(memory_.registers[0x41], 0x02);
}

// A message sent again after a read is still a write, with a stop and
// joined to a read alike: Wire1_requestFrom's READ does not outlive it.
TEST_F(Wire1Bus, AMessageSentAgainAfterAReadIsAWrite)
{
    struct Case {
        const char* name;
        std::int32_t stop;
        const char* wire;  // after the first write and the read
    };
    const Case cases[] = {
        {"with a stop", 1, "S 50W+ 10+ 5A+ P"},
        {"joined to a read", 0, "S 50W+ 10+ 5A+ Sr 50R+ rEE P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_.registers[0x10] = 0;
        Wire1_beginTransmission(0xA0);
        queue({0x10, 0x5A});
        ASSERT_EQ(Wire1_endTransmission(1), WIRE1_SUCCESS);
        memory_.pointer = 0x10;
        ASSERT_EQ(Wire1_requestFrom(0xA0, 1), 1u);
        // Wipes the stored byte, so that 0x5A can only return through the repeated message. In the
        // joined case the read then starts at 0x11, which holds 0xFF - 0x11 = 0xEE.
        memory_.registers[0x10] = 0;
        model_->clear_wire();

        EXPECT_EQ(Wire1_endTransmission(c.stop), WIRE1_SUCCESS);
        if (c.stop == 0) {
            EXPECT_EQ(Wire1_requestFrom(0xA0, 1), 1u);
        }
        EXPECT_EQ(model_->wire(), c.wire);
        EXPECT_EQ(memory_.registers[0x10], 0x5A);
    }
}

// The write returns a time-out code, whereas the read has no code to return and shows the same
// failure as 0 bytes.
TEST_F(Wire1Bus, ClockStretchTimesOut)
{
    memory_.holds_clock = true;
    Wire1_beginTransmission(0xA0);
    Wire1_writeByte(0x00);
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_CLOCK_TIMEOUT);
    EXPECT_EQ(Wire1_requestFrom(0xA0, 8), 0u);
    EXPECT_EQ(model_->wire(), "S 50W+ CLKT P S 50R+ CLKT P");

    memory_.holds_clock = false;  // the next transfer clears CLKT
    EXPECT_EQ(Wire1_requestFrom(0xA0, 1), 1u);
}

TEST_F(Wire1Bus, EachSlaveAnswersOnlyItsOwnAddress)
{
    sensor_.registers[0x75] = 0x68;
    Wire1_beginTransmission(0xD0);
    Wire1_writeByte(0x75);
    Wire1_endTransmission(0);
    EXPECT_EQ(Wire1_requestFrom(0xD0, 1), 1u);
    EXPECT_EQ(Wire1_read(), 0x68);
    // Had the memory taken the byte meant for the sensor, its pointer would be 0x75.
    EXPECT_EQ(memory_.pointer, 0);
    EXPECT_EQ(model_->wire(), "S 68W+ 75+ Sr 68R+ r68 P");
}

TEST_F(Wire1Bus, SlavesAreReachedOnlyAfterBeginRoutesTheirPins)
{
    // Undoes the routing done in SetUp. The empty messages then act as probes: with no data to
    // send, the acknowledge of the address alone decides the result.
    bus().set(gpio::GPFSEL0, 0);  // GPIO 2 and 3 inputs again
    Wire1_beginTransmission(0xA0);
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_NACK);
    Wire1_begin();
    Wire1_beginTransmission(0xA0);
    EXPECT_EQ(Wire1_endTransmission(1), WIRE1_SUCCESS);
}

}  // namespace
