// Random call sequences against the SPI0 and BSC1 controller models, with
// random lengths, counts, strings, addresses, modes and chip selects. Under
// AddressSanitizer any write beyond txBuffer or rxBuffer stops the test; the
// invariants of the buffer indices are checked after every call. The seeds
// are fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/i2c1.h"
#include "drivers/spi0.h"
#include "tests/sim/bsc1_model.h"
#include "tests/sim/clock.h"
#include "tests/sim/pin_function.h"
#include "tests/sim/simbus.h"
#include "tests/sim/spi0_model.h"

namespace {

using namespace sim;
namespace gpio = bcm2835::gpio;
namespace spi = bcm2835::spi0;

std::string fault_text(const std::vector<std::string>& faults)
{
    std::string text;
    for (const std::string& f : faults) text += f + "\n";
    return text;
}

std::uint8_t reversed(std::uint8_t b)
{
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r << 1 | ((b >> i) & 1));
    return r;
}

class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t word() { return engine_(); }
    std::uint32_t below(std::uint32_t n) { return engine_() % n; }
    bool one_in(std::uint32_t n) { return below(n) == 0; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(engine_()); }

private:
    std::mt19937 engine_;
};

// The I2C driver is used as an application may: any buffer call at any
// time, a message started by Wire1_beginTransmission before it is ended, and
// a write queued with stop flag 0 followed by Wire1_requestFrom.
TEST(Wire1Fuzz, RandomCallSequencesStayInsideTheBuffers)
{
    Random rnd(0x12C1);
    constexpr int RUNS = 1000;
    constexpr int CALLS = 40;
    for (int run = 0; run < RUNS; ++run) {
        bus().reset();
        divider = 1500;
        readmode = 0;
        txBufferIndex = txBufferLength = rxBufferIndex = rxBufferLength = 0;
        Bsc1Model model;
        Clock clock(rnd.word(), 997);
        RegisterFile memory{0x50};
        RegisterFile flaky{0x68};
        flaky.accepts = rnd.below(6);
        flaky.holds_clock = rnd.one_in(4);
        model.attach(memory);
        model.attach(flaky);

        const std::uint8_t addresses[] = {0xA0, 0xA1, 0xD0, 0xD1, 0x60, rnd.byte()};
        auto address = [&] { return addresses[rnd.below(std::size(addresses))]; };
        bool message_open = false;  // READ clear since the last read
        bool write_queued = false;

        for (int call = 0; call < CALLS; ++call) {
            SCOPED_TRACE("run " + std::to_string(run) + " call " + std::to_string(call));
            // Any call may follow a queued joined write: all but
            // Wire1_requestFrom abandon it.
            switch (rnd.below(10)) {
            case 0: Wire1_setSpeed(rnd.word()); break;
            case 1:
                Wire1_begin();
                write_queued = false;
                break;
            case 2:
                Wire1_beginTransmission(address());
                message_open = true;
                write_queued = false;
                break;
            case 3: EXPECT_LE(Wire1_writeByte(rnd.byte()), 1u); break;
            case 4: {
                std::string text(rnd.below(100), '\0');
                for (char& c : text) c = static_cast<char>(1 + rnd.below(255));
                EXPECT_LE(Wire1_writeString(text.c_str()), text.size());
                break;
            }
            case 5: {
                std::vector<std::uint8_t> data(rnd.below(100));
                for (std::uint8_t& b : data) b = rnd.byte();
                EXPECT_LE(Wire1_writeData(data.data(), static_cast<std::uint32_t>(data.size())),
                          data.size());
                break;
            }
            case 6: {
                if (!message_open) break;
                const std::int32_t stop = rnd.one_in(2) ? 0 : static_cast<std::int32_t>(rnd.word() | 1);
                const std::int32_t result = Wire1_endTransmission(stop);
                EXPECT_TRUE(result == WIRE1_SUCCESS || result == WIRE1_NACK ||
                            result == WIRE1_CLOCK_TIMEOUT || (stop == 0 && result == WIRE1_TOO_LONG))
                    << result;
                // A refused joined write leaves an earlier one queued.
                if (stop != 0 || result == WIRE1_SUCCESS) write_queued = stop == 0;
                break;
            }
            case 7: {
                const std::uint32_t count = rnd.one_in(3) ? rnd.word() : rnd.below(80);
                EXPECT_LE(Wire1_requestFrom(address(), count), std::min<std::uint32_t>(count, 64));
                write_queued = false;
                message_open = false;
                break;
            }
            case 8: Wire1_read(); break;
            default: Wire1_available(); break;
            }
            ASSERT_LE(txBufferIndex, 64u);
            ASSERT_LE(txBufferLength, 64u);
            ASSERT_LE(rxBufferLength, 64u);
            ASSERT_LE(rxBufferIndex, rxBufferLength);
            ASSERT_EQ(readmode, write_queued ? 1 : 0);
            ASSERT_FALSE(model.transfer_active());
        }
        ASSERT_TRUE(model.faults().empty()) << "run " << run << "\n" << fault_text(model.faults());
    }
}

// SPI0 under random calls: every byte comes back as the device answered it,
// and out-of-range chip selects and modes touch no pin but GPIO 7-11 and no
// register but SPI0's.
TEST(Spi0Fuzz, RandomCallsKeepToTheirPinsAndRegisters)
{
    Random rnd(0x5B10);
    bus().reset();
    SPI0_BEGIN = 0;
    BIT_ORDER = MSB_FIRST;
    SS_PORT = -1;
    Spi0Model model;
    model.attach(0, [](const SpiFrame& f) { return static_cast<std::uint8_t>(~f.mosi); });
    model.attach(1, [](const SpiFrame& f) { return static_cast<std::uint8_t>(f.mosi ^ 0x0F); });

    // GPFSEL0 fields of pins 7, 8, 9 and GPFSEL1 fields of pins 10, 11.
    constexpr std::uint32_t fsel0_spi = 0777u << 21;
    constexpr std::uint32_t fsel1_spi = 077u;
    const std::int32_t chip_selects[] = {0, 1, 2, -1, 0x7FFFFFFF};

    for (int call = 0; call < 4000; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        bus().clear_trace();
        switch (rnd.below(6)) {
        case 0: SPI0_begin(rnd.one_in(4) ? static_cast<std::int32_t>(rnd.word())
                                          : chip_selects[rnd.below(std::size(chip_selects))]);
            break;
        case 1: if (rnd.one_in(4)) SPI0_end(); break;
        case 2: SPI0_setBitOrder(rnd.one_in(2) ? static_cast<std::int32_t>(rnd.below(2))
                                               : static_cast<std::int32_t>(rnd.word()));
            break;
        case 3: SPI0_setClockDivider(rnd.one_in(2) ? 1u << rnd.below(18) : rnd.word()); break;
        case 4: SPI0_setDataMode(rnd.one_in(2) ? rnd.below(8) : rnd.word()); break;
        default: {
            const std::uint8_t sent = rnd.byte();
            const std::uint8_t got = SPI0_transfer(sent);
            const bool lsb = BIT_ORDER != 0;
            std::uint8_t expected = 0;
            if (SPI0_BEGIN == 0)
                expected = 0;
            else if (SS_PORT == 0)
                expected = static_cast<std::uint8_t>(~sent);
            else if (SS_PORT == 1)
                expected = static_cast<std::uint8_t>(sent ^ (lsb ? reversed(0x0F) : 0x0F));
            else  // field 00 selects CE0, whose pin only an earlier SPI0_begin(0) routed
                expected = in_alt0(8) ? static_cast<std::uint8_t>(~sent) : Spi0Model::MISO_IDLE;
            ASSERT_EQ(got, expected);
            break;
        }
        }
        for (const Access& a : bus().trace())
            ASSERT_TRUE(a.reg == spi::CS || a.reg == spi::FIFO || a.reg == spi::CLK ||
                        a.reg == gpio::GPFSEL0 || a.reg == gpio::GPFSEL1)
                << to_string(a);
        ASSERT_EQ(bus().value(gpio::GPFSEL0) & ~fsel0_spi, 0u);
        ASSERT_EQ(bus().value(gpio::GPFSEL1) & ~fsel1_spi, 0u);
    }
    EXPECT_TRUE(model.faults().empty()) << fault_text(model.faults());
}

}  // namespace
