// The board API and the bring-up of firmware images on the simulated bus:
// the model of every revision code, the LED per model, and the bring-up's
// accesses per model, with the UART divisors from the reported clock and the
// warning when the VideoCore does not answer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/bcm2835.h"
#include "drivers/board.h"
#include "drivers/gpio.h"
#include "drivers/serial.h"
#include "drivers/timer.h"
#include "startup/firmware.h"
#include "tests/sim/clock.h"
#include "tests/sim/mailbox_model.h"
#include "tests/sim/clearbss_standin.h"
#include "tests/sim/simbus.h"
#include "tests/sim/uart_model.h"

namespace {

using namespace sim;
namespace g = bcm2835::gpio;
namespace u = bcm2835::uart0;

class Board : public ::testing::Test {
protected:
    void SetUp() override { bus().reset(); }
};

struct Revision {
    std::uint32_t code;
    std::int32_t model;
    const char* name;
    std::int32_t led, lit;
};

// Old-style codes (Pi 1), new-style codes (bit 23), warranty bits, and
// codes of boards outside the list.
constexpr Revision REVISIONS[] = {
    {0x0002, BOARD_PI1_B, "Pi 1 Model B", 16, LOW},
    {0x0003, BOARD_PI1_B, "Pi 1 Model B", 16, LOW},
    {0x0004, BOARD_PI1_B, "Pi 1 Model B", 16, LOW},
    {0x0005, BOARD_PI1_B, "Pi 1 Model B", 16, LOW},
    {0x0006, BOARD_PI1_B, "Pi 1 Model B", 16, LOW},
    {0x0007, BOARD_PI1_A, "Pi 1 Model A", 16, LOW},
    {0x0008, BOARD_PI1_A, "Pi 1 Model A", 16, LOW},
    {0x0009, BOARD_PI1_A, "Pi 1 Model A", 16, LOW},
    {0x000D, BOARD_PI1_B, "Pi 1 Model B", 16, LOW},
    {0x000E, BOARD_PI1_B, "Pi 1 Model B", 16, LOW},
    {0x000F, BOARD_PI1_B, "Pi 1 Model B", 16, LOW},
    {0x0010, BOARD_PI1_B_PLUS, "Pi 1 Model B+", 47, HIGH},
    {0x0012, BOARD_PI1_A_PLUS, "Pi 1 Model A+", 47, HIGH},
    {0x0013, BOARD_PI1_B_PLUS, "Pi 1 Model B+", 47, HIGH},
    {0x0015, BOARD_PI1_A_PLUS, "Pi 1 Model A+", 47, HIGH},
    {0x0100'000E, BOARD_PI1_B, "Pi 1 Model B", 16, LOW},  // warranty voided
    {0x0090'0021, BOARD_PI1_A_PLUS, "Pi 1 Model A+", 47, HIGH},
    {0x0090'0032, BOARD_PI1_B_PLUS, "Pi 1 Model B+", 47, HIGH},
    {0x0090'0092, BOARD_ZERO, "Pi Zero", 47, LOW},
    {0x0090'0093, BOARD_ZERO, "Pi Zero", 47, LOW},
    {0x0092'0092, BOARD_ZERO, "Pi Zero", 47, LOW},  // QEMU's raspi0
    {0x0092'0093, BOARD_ZERO, "Pi Zero", 47, LOW},
    {0x0290'0092, BOARD_ZERO, "Pi Zero", 47, LOW},  // warranty bit 25
    {0x0090'00C1, BOARD_ZERO_W, "Pi Zero W", 47, LOW},
    {0x0092'00C1, BOARD_ZERO_W, "Pi Zero W", 47, LOW},
    {0, BOARD_UNKNOWN, "unknown board", -1, -1},
    {0x0011, BOARD_UNKNOWN, "unknown board", -1, -1},      // Compute Module
    {0x0014, BOARD_UNKNOWN, "unknown board", -1, -1},      // Compute Module
    {0x0016, BOARD_UNKNOWN, "unknown board", -1, -1},
    {0x0090'0061, BOARD_UNKNOWN, "unknown board", -1, -1}, // Compute Module
    {0x00A0'1041, BOARD_UNKNOWN, "unknown board", -1, -1}, // Pi 2 B
    {0x00A0'2082, BOARD_UNKNOWN, "unknown board", -1, -1}, // Pi 3 B
    {0x0090'2120, BOARD_UNKNOWN, "unknown board", -1, -1}, // Zero 2 W
    {0x0091'1092, BOARD_UNKNOWN, "unknown board", -1, -1}, // a Zero type on another processor
};

TEST_F(Board, EveryRevisionCodeGivesItsModelNameAndLed)
{
    for (const Revision& r : REVISIONS) {
        SCOPED_TRACE(std::to_string(r.code));
        EXPECT_EQ(board_model_of(r.code), r.model);
        bus().reset();
        MailboxModel vc;
        vc.revision = r.code;
        ASSERT_EQ(board_init(), 0);
        EXPECT_EQ(board_revision(), r.code);
        EXPECT_EQ(board_model(), r.model);
        EXPECT_STREQ(board_model_name(board_model()), r.name);
        EXPECT_EQ(board_led_pin(), r.led);
        EXPECT_EQ(board_led_lit_level(), r.lit);
    }
    EXPECT_STREQ(board_model_name(-1), "unknown board");
    EXPECT_STREQ(board_model_name(BOARD_ZERO_W + 1), "unknown board");
}

// Lit and out for each polarity: one GPSET or GPCLR write of the pin's bit;
// an unknown board touches nothing.
TEST_F(Board, SetLedDrivesTheModelsPinAtItsPolarity)
{
    struct Case {
        std::uint32_t revision;
        Trace lit, out;
    };
    const Case cases[] = {
        {0x000E, {W(g::GPCLR0, 1u << 16)}, {W(g::GPSET0, 1u << 16)}},
        {0x0010, {W(g::GPSET1, 1u << 15)}, {W(g::GPCLR1, 1u << 15)}},
        {0x0092'0092, {W(g::GPCLR1, 1u << 15)}, {W(g::GPSET1, 1u << 15)}},
        {0x00A0'2082, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.revision));
        bus().reset();
        MailboxModel vc;
        vc.revision = c.revision;
        ASSERT_EQ(board_init(), 0);
        bus().clear_trace();
        board_set_led(1);
        EXPECT_EQ(bus().trace(), c.lit);
        bus().clear_trace();
        board_set_led(0);
        EXPECT_EQ(bus().trace(), c.out);
        bus().clear_trace();
        board_set_led(7);  // any non-zero lights it
        EXPECT_EQ(bus().trace(), c.lit);
    }
}

// The bring-up on each kind of board: its accesses are those of the driver
// calls in order (timer, GPIO, the query, the LED pin made an output and
// lit, UART0 at 115200 from the reported clock); the LED's is the only pin
// driven, and GPIO16 stays an input where it is not the LED.
TEST_F(Board, BringupLightsTheModelsLedAndOpensTheUartFromTheReportedClock)
{
    struct Case {
        const char* what;
        std::uint32_t revision, uart_hz;
        std::int32_t pin, level;  // the LED: made an output, then driven
        Trace drives;             // every GPSET and GPCLR write
        std::uint32_t ibrd, fbrd;
    };
    const Case cases[] = {
        {"Zero, 3 MHz", 0x0092'0092, 3'000'000, 47, LOW, {W(g::GPCLR1, 1u << 15)}, 1, 40},
        {"Zero W, 48 MHz", 0x0090'00C1, 48'000'000, 47, LOW, {W(g::GPCLR1, 1u << 15)}, 26, 3},
        {"B+, 48 MHz", 0x0090'0032, 48'000'000, 47, HIGH, {W(g::GPSET1, 1u << 15)}, 26, 3},
        {"B, 3 MHz", 0x000E, 3'000'000, 16, LOW, {W(g::GPCLR0, 1u << 16)}, 1, 40},
        {"Pi 3, 48 MHz", 0x00A0'2082, 48'000'000, -1, -1, {}, 26, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected accesses: the driver calls one after the other, with
        // Serial_begin's 3 MHz divisors replaced by the case's.
        bus().reset();
        Trace expected;
        {
            MailboxModel vc;
            vc.revision = c.revision;
            vc.clocks[2] = c.uart_hz;
            init_syst();
            init_gpio();
            board_init();
            if (c.pin >= 0) {
                pinMode(c.pin, PIN_OUTPUT);
                digitalWrite(c.pin, c.level);
            }
            ASSERT_EQ(Serial_begin(115200), 0);
            for (Access a : bus().trace()) {
                if (a.op == Op::Write && a.reg == u::IBRD) a.value = c.ibrd;
                if (a.op == Op::Write && a.reg == u::FBRD) a.value = c.fbrd;
                expected.push_back(a);
            }
        }

        bus().reset();
        clear_bss_record() = {};
        MailboxModel vc;
        vc.revision = c.revision;
        vc.clocks[2] = c.uart_hz;
        lubench_firmware_bringup();
        EXPECT_EQ(clear_bss_record().calls, 1);
        EXPECT_EQ(clear_bss_record().accesses_before, 0u);
        EXPECT_EQ(bus().trace(), expected);
        EXPECT_TRUE(vc.faults.empty()) << vc.faults[0];

        Trace drives;
        for (const Access& a : bus().trace())
            if (a.reg == g::GPSET0 || a.reg == g::GPSET1 || a.reg == g::GPCLR0 || a.reg == g::GPCLR1) drives.push_back(a);
        EXPECT_EQ(drives, c.drives);
        if (c.pin != 16) {
            for (std::uint32_t fsel1 : bus().writes(g::GPFSEL1)) {
                EXPECT_EQ((fsel1 >> 18) & 7, g::FSEL_INPUT) << "GPIO16 stays an input";
            }
        }
    }
}

// No answer: the LED stays dark (unknown model), UART0 runs from the 3 MHz
// default, and one warning line goes out; an answer gives no warning.
TEST_F(Board, BringupWarnsOnceWhenTheVideoCoreDoesNotAnswer)
{
    struct Case {
        const char* what;
        MailboxModel::Answer answer;
        int short_tag;
        const char* said;
    };
    const char* warning =
        "warning: the VideoCore did not report the board; assuming a 3 MHz UART clock and a 150 MHz core clock\n";
    const Case cases[] = {
        {"no answer", MailboxModel::Answer::Silent, MailboxModel::NO_TAG, warning},
        {"error code", MailboxModel::Answer::Refuse, MailboxModel::NO_TAG, warning},
        {"UART clock short", MailboxModel::Answer::Tags, 4, warning},
        {"full answer", MailboxModel::Answer::Tags, MailboxModel::NO_TAG, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus().reset();
        Clock clock(0, 1000);
        MailboxModel vc;
        vc.clocks[2] = 48'000'000;
        vc.answer = c.answer;
        vc.short_tag = c.short_tag;
        UartModel uart;
        lubench_firmware_bringup();
        EXPECT_EQ(uart.sent, c.said);
        const bool answered = c.answer == MailboxModel::Answer::Tags && c.short_tag == MailboxModel::NO_TAG;
        EXPECT_EQ(bus().writes(u::IBRD), std::vector<std::uint32_t>{answered ? 26u : 1u});
        EXPECT_EQ(bus().writes(u::FBRD), std::vector<std::uint32_t>{answered ? 3u : 40u});
        if (c.answer != MailboxModel::Answer::Tags) {
            for (mmio::Address r : {g::GPSET0, g::GPCLR0, g::GPSET1, g::GPCLR1}) {
                EXPECT_EQ(bus().count(Op::Write, r), 0u) << register_name(r);
            }
        }
    }
}

}  // namespace
