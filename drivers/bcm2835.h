// BCM2835 peripheral registers used by the drivers, each block described once.
// Addresses are physical, and the same with the MMU on (its map is flat, the
// peripherals strongly ordered); every register is a 32-bit word.
#pragma once

#include <cstdint>

namespace bcm2835 {

using Reg = std::uint32_t;

// The ARM's physical address space: its share of the SDRAM from 0 (as large
// as the property mailbox reports: 448 MiB on a 512 MiB board with the
// firmware's default split), the VideoCore's share above it, then the
// peripherals.
namespace memory {
inline constexpr std::uint32_t PERIPHERAL_BASE = 0x2000'0000;
inline constexpr std::uint32_t PERIPHERAL_END = 0x2100'0000;  // 16 MiB of registers
}  // namespace memory

// General-purpose I/O.
namespace gpio {
inline constexpr Reg BASE = 0x2020'0000;
inline constexpr Reg GPFSEL0 = BASE + 0x00;    // function select, pins 0-9
inline constexpr Reg GPFSEL1 = BASE + 0x04;    // pins 10-19
inline constexpr Reg GPFSEL2 = BASE + 0x08;    // pins 20-29
inline constexpr Reg GPFSEL3 = BASE + 0x0C;    // pins 30-39
inline constexpr Reg GPFSEL4 = BASE + 0x10;    // pins 40-49
inline constexpr Reg GPFSEL5 = BASE + 0x14;    // pins 50-53
inline constexpr Reg GPSET0 = BASE + 0x1C;     // 1 drives pin n high, pins 0-31
inline constexpr Reg GPSET1 = BASE + 0x20;     // pins 32-53, bit n - 32
inline constexpr Reg GPCLR0 = BASE + 0x28;     // 1 drives pin n low, pins 0-31
inline constexpr Reg GPCLR1 = BASE + 0x2C;     // pins 32-53
inline constexpr Reg GPLEV0 = BASE + 0x34;     // pin levels, pins 0-31
inline constexpr Reg GPLEV1 = BASE + 0x38;     // pins 32-53
inline constexpr Reg GPPUD = BASE + 0x94;      // pull code to apply
inline constexpr Reg GPPUDCLK0 = BASE + 0x98;  // apply GPPUD to pin n, pins 0-31
inline constexpr Reg GPPUDCLK1 = BASE + 0x9C;  // pins 32-53, bit n - 32
// Edge events, two registers each (pins 0-31, then pins 32-53 at + 4).
inline constexpr Reg GPEDS0 = BASE + 0x40;     // event detected (write 1 clears)
inline constexpr Reg GPREN0 = BASE + 0x4C;     // synchronous rising edge detect enable
inline constexpr Reg GPFEN0 = BASE + 0x58;     // synchronous falling edge detect enable
inline constexpr Reg GPHEN0 = BASE + 0x64;     // high level detect enable
inline constexpr Reg GPLEN0 = BASE + 0x70;     // low level detect enable
inline constexpr Reg GPAREN0 = BASE + 0x7C;    // asynchronous rising edge detect enable
inline constexpr Reg GPAFEN0 = BASE + 0x88;    // asynchronous falling edge detect enable
inline constexpr Reg BANK_STRIDE = 4;          // GPxxx1 = GPxxx0 + 4
inline constexpr int PINS_PER_BANK = 32;

inline constexpr int PINS = 54;
inline constexpr int PINS_PER_FSEL = 10;       // 3-bit fields, bits 29-0
inline constexpr std::uint32_t FSEL_FIELD = 0b111;
inline constexpr std::uint32_t FSEL_INPUT = 0b000;
inline constexpr std::uint32_t FSEL_OUTPUT = 0b001;
inline constexpr std::uint32_t FSEL_ALT0 = 0b100;
inline constexpr std::uint32_t FSEL_ALT1 = 0b101;
inline constexpr std::uint32_t FSEL_ALT2 = 0b110;
inline constexpr std::uint32_t FSEL_ALT3 = 0b111;
inline constexpr std::uint32_t FSEL_ALT4 = 0b011;
inline constexpr std::uint32_t FSEL_ALT5 = 0b010;
inline constexpr std::uint32_t PUD_DOWN = 1;
inline constexpr std::uint32_t PUD_UP = 2;

static_assert(GPFSEL5 - GPFSEL0 == 5 * 4 && GPSET0 == BASE + 0x1C && GPLEV1 == BASE + 0x38);
static_assert(GPPUDCLK0 == 0x2020'0098);
static_assert(GPEDS0 == 0x2020'0040 && GPREN0 == 0x2020'004C && GPFEN0 == 0x2020'0058);
static_assert(GPHEN0 == 0x2020'0064 && GPLEN0 == 0x2020'0070 && GPAREN0 == 0x2020'007C && GPAFEN0 == 0x2020'0088);
}  // namespace gpio

// System timer: a free-running 64-bit count of microseconds (1 MHz).
namespace systimer {
inline constexpr Reg BASE = 0x2000'3000;
inline constexpr Reg CS = BASE + 0x00;   // match flags, one per compare (write 1 clears)
inline constexpr Reg CLO = BASE + 0x04;  // lower 32 bits of the count
inline constexpr Reg CHI = BASE + 0x08;  // upper 32 bits
inline constexpr Reg C1 = BASE + 0x10;   // compare 1: matches when CLO equals it
inline constexpr Reg C3 = BASE + 0x18;   // compare 3: left to users

inline constexpr std::uint32_t CS_M1 = 1u << 1;  // compare 1 matched
inline constexpr std::uint32_t CS_M3 = 1u << 3;  // compare 3 matched

static_assert(CHI == 0x2000'3008 && C1 == 0x2000'3010);
}  // namespace systimer

// Interrupt controller: routes peripheral interrupts to the core's IRQ or FIQ.
namespace irq {
inline constexpr Reg BASE = 0x2000'B200;
inline constexpr Reg BASIC_PENDING = BASE + 0x00;   // ARM sources 64-71 in bits 7-0
inline constexpr Reg PENDING_1 = BASE + 0x04;       // sources 0-31 (read-only)
inline constexpr Reg PENDING_2 = BASE + 0x08;       // sources 32-63, bit n - 32
inline constexpr Reg FIQ_CONTROL = BASE + 0x0C;     // the one source routed to FIQ
inline constexpr Reg ENABLE_IRQS_1 = BASE + 0x10;   // sources 0-31 to IRQ (write 1 sets)
inline constexpr Reg ENABLE_IRQS_2 = BASE + 0x14;   // sources 32-63
inline constexpr Reg ENABLE_BASIC = BASE + 0x18;    // sources 64-71
inline constexpr Reg DISABLE_IRQS_1 = BASE + 0x1C;  // write 1 clears the enable
inline constexpr Reg DISABLE_IRQS_2 = BASE + 0x20;
inline constexpr Reg DISABLE_BASIC = BASE + 0x24;
// Pending, enable and disable come in three banks of 32 sources, in the
// order 0-31, 32-63, 64-71; the basic bank holds 8 ARM sources.
inline constexpr std::uint32_t SOURCES_PER_BANK = 32;
inline constexpr std::uint32_t SOURCES = 72;
inline constexpr std::uint32_t BASIC_ARM_SOURCES = 0xFF;  // BASIC_PENDING bits 7-0

inline constexpr std::uint32_t SYSTEM_TIMER_MATCH_1 = 1;  // source number of CS.M1
inline constexpr std::uint32_t SYSTEM_TIMER_MATCH_3 = 3;  // CS.M3
// The GPIO block's events, as the chip routes them: gpio_int[0] for pins
// 0-27, gpio_int[1] for 28-45, gpio_int[2] for 46-53 (gpio_int[3], 52, for
// any pin).
inline constexpr std::uint32_t GPIO_GROUP_0 = 49;         // an event on pins 0-27
inline constexpr std::uint32_t GPIO_GROUP_1 = 50;         // pins 28-45
inline constexpr std::uint32_t GPIO_GROUP_2 = 51;         // pins 46-53
inline constexpr std::uint32_t UART0 = 57;
inline constexpr std::uint32_t FIQ_ENABLE = 1u << 7;      // FIQ_CONTROL: bits 6-0 name the source

static_assert(FIQ_CONTROL == 0x2000'B20C && ENABLE_IRQS_1 == 0x2000'B210 && DISABLE_BASIC == 0x2000'B224);
}  // namespace irq

// UART0: ARM PrimeCell PL011, on the UART reference clock the VideoCore sets
// (3 MHz with init_uart_clock=3000000; the board firmware's default is 48 MHz).
namespace uart0 {
inline constexpr Reg BASE = 0x2020'1000;
inline constexpr Reg DR = BASE + 0x00;    // data: bits 7-0
inline constexpr Reg FR = BASE + 0x18;    // flags
inline constexpr Reg IBRD = BASE + 0x24;  // integer baud divisor
inline constexpr Reg FBRD = BASE + 0x28;  // fractional baud divisor, 6 bits
inline constexpr Reg LCRH = BASE + 0x2C;  // line control
inline constexpr Reg CR = BASE + 0x30;    // control
inline constexpr Reg IFLS = BASE + 0x34;  // FIFO interrupt trigger levels
inline constexpr Reg IMSC = BASE + 0x38;  // interrupt mask: 1 enables
inline constexpr Reg MIS = BASE + 0x40;   // masked interrupt status
inline constexpr Reg ICR = BASE + 0x44;   // interrupt clear (write 1 clears)

inline constexpr std::uint32_t DR_DATA = 0xFF;        // received byte; error bits above
inline constexpr std::uint32_t DR_OE = 1u << 11;      // overrun: the FIFO was full, a byte lost before this one
inline constexpr std::uint32_t FR_BUSY = 1u << 3;     // still sending (FIFO or shift register)
inline constexpr std::uint32_t FR_RXFE = 1u << 4;     // receive FIFO empty
inline constexpr std::uint32_t FR_TXFF = 1u << 5;     // transmit FIFO full
inline constexpr std::uint32_t FR_TXFE = 1u << 7;     // transmit FIFO empty
inline constexpr std::uint32_t LCRH_FEN = 1u << 4;    // FIFOs on
inline constexpr std::uint32_t LCRH_WLEN_8 = 3u << 5; // 8 data bits
inline constexpr std::uint32_t CR_UARTEN = 1u << 0;
inline constexpr std::uint32_t CR_TXE = 1u << 8;
inline constexpr std::uint32_t CR_RXE = 1u << 9;
inline constexpr std::uint32_t INT_RX = 1u << 4;      // IMSC/MIS/ICR: receive FIFO at its trigger level
inline constexpr std::uint32_t INT_TX = 1u << 5;      // transmit FIFO at or below its trigger level
inline constexpr std::uint32_t INT_RT = 1u << 6;      // receive time-out: bytes below the level, line idle
inline constexpr std::uint32_t INT_OE = 1u << 10;     // overrun
inline constexpr std::uint32_t INT_ALL = 0x7FF;
// IFLS: RXIFLSEL bits 5-3, TXIFLSEL bits 2-0; 0b010 is half full (8 of 16).
inline constexpr std::uint32_t IFLS_RX_HALF = 0b010u << 3;
inline constexpr std::uint32_t IFLS_TX_EIGHTH = 0b000;

static_assert(FR == 0x2020'1018 && CR == 0x2020'1030 && IMSC == 0x2020'1038 && ICR == 0x2020'1044);
static_assert((LCRH_WLEN_8 | LCRH_FEN) == 0x70 && (CR_UARTEN | CR_TXE | CR_RXE) == 0x301);
}  // namespace uart0

// SPI0 master.
namespace spi0 {
inline constexpr Reg BASE = 0x2020'4000;
inline constexpr Reg CS = BASE + 0x00;    // control and status
inline constexpr Reg FIFO = BASE + 0x04;  // transmit (write) and receive (read) data
inline constexpr Reg CLK = BASE + 0x08;   // clock divider CDIV, bits 15-0, 0 = 65536

inline constexpr std::uint32_t CS_CS = 0b11;          // chip select, bits 1-0
inline constexpr std::uint32_t CS_CS0 = 0b00;         // chip select 0
inline constexpr std::uint32_t CS_CS1 = 0b01;         // chip select 1
inline constexpr std::uint32_t CS_CPHA = 1u << 2;     // clock phase
inline constexpr std::uint32_t CS_CPOL = 1u << 3;     // clock polarity
inline constexpr std::uint32_t CS_CLEAR_TX = 1u << 4; // clear transmit FIFO (one-shot)
inline constexpr std::uint32_t CS_CLEAR_RX = 1u << 5; // clear receive FIFO (one-shot)
inline constexpr std::uint32_t CS_CLEAR = CS_CLEAR_TX | CS_CLEAR_RX;
inline constexpr std::uint32_t CS_TA = 1u << 7;       // transfer active
inline constexpr std::uint32_t CS_DONE = 1u << 16;    // transfer complete
inline constexpr std::uint32_t CS_RXD = 1u << 17;     // receive FIFO holds data
inline constexpr std::uint32_t CS_TXD = 1u << 18;     // transmit FIFO can accept data
inline constexpr std::uint32_t CLK_CDIV = 0xFFFF;

static_assert(CLK == 0x2020'4008 && CS_CLEAR == 0x30);
}  // namespace spi0

// BSC1: the I2C master on GPIO 2 and 3.
namespace bsc1 {
inline constexpr Reg BASE = 0x2080'4000;
inline constexpr Reg C = BASE + 0x00;     // control
inline constexpr Reg S = BASE + 0x04;     // status
inline constexpr Reg DLEN = BASE + 0x08;  // data length
inline constexpr Reg A = BASE + 0x0C;     // 7-bit slave address
inline constexpr Reg FIFO = BASE + 0x10;  // data FIFO, bits 7-0
inline constexpr Reg DIV = BASE + 0x14;   // clock divider, bits 15-0

inline constexpr std::uint32_t C_READ = 1u << 0;    // read transfer
inline constexpr std::uint32_t C_CLEAR = 3u << 4;   // clear FIFO (one-shot)
inline constexpr std::uint32_t C_ST = 1u << 7;      // start transfer
inline constexpr std::uint32_t C_I2CEN = 1u << 15;  // controller enabled
inline constexpr std::uint32_t S_TA = 1u << 0;      // transfer active
inline constexpr std::uint32_t S_DONE = 1u << 1;    // transfer complete (write 1 clears)
inline constexpr std::uint32_t S_TXW = 1u << 2;     // FIFO needs writing
inline constexpr std::uint32_t S_RXD = 1u << 5;     // FIFO holds received data
inline constexpr std::uint32_t S_ERR = 1u << 8;     // no acknowledge (write 1 clears)
inline constexpr std::uint32_t S_CLKT = 1u << 9;    // clock-stretch time-out (write 1 clears)

static_assert(DIV == 0x2080'4014 && (S_CLKT | S_ERR | S_DONE) == 0x302);
}  // namespace bsc1

// Mailbox 0 (VideoCore to ARM) and the write register of mailbox 1 (ARM to
// VideoCore). A message is a 16-byte-aligned bus address with a channel
// number in its low 4 bits.
namespace mailbox {
inline constexpr Reg BASE = 0x2000'B880;
inline constexpr Reg READ = BASE + 0x00;          // oldest reply; reading takes it
inline constexpr Reg STATUS = BASE + 0x18;        // mailbox 0: EMPTY while no reply waits
inline constexpr Reg WRITE = BASE + 0x20;         // mailbox 1: a message for the VideoCore
inline constexpr Reg WRITE_STATUS = BASE + 0x38;  // mailbox 1: FULL while it takes no message

inline constexpr std::uint32_t STATUS_EMPTY = 1u << 30;
inline constexpr std::uint32_t STATUS_FULL = 1u << 31;
inline constexpr std::uint32_t CHANNEL_FIELD = 0xF;       // bits 3-0 of a message
inline constexpr std::uint32_t CHANNEL_PROPERTY = 8;      // property tags, ARM to VideoCore
// The VideoCore sees ARM memory at this alias of its bus (through its L2 cache).
inline constexpr std::uint32_t BUS_ALIAS = 0x4000'0000;

// Property buffer: size in bytes, request/response code, tags, end tag 0.
inline constexpr std::uint32_t CODE_REQUEST = 0;
inline constexpr std::uint32_t CODE_SUCCESS = 0x8000'0000;
inline constexpr std::uint32_t CODE_ERROR = 0x8000'0001;   // the buffer could not be parsed
inline constexpr std::uint32_t TAG_RESPONSE = 1u << 31;    // a tag's code: answered, length in 30-0
inline constexpr std::uint32_t TAG_LENGTH = ~TAG_RESPONSE;
inline constexpr std::uint32_t TAG_END = 0;

inline constexpr std::uint32_t TAG_GET_BOARD_REVISION = 0x0001'0002;  // -> revision
inline constexpr std::uint32_t TAG_GET_ARM_MEMORY = 0x0001'0005;      // -> base, size in bytes
inline constexpr std::uint32_t TAG_GET_CLOCK_RATE = 0x0003'0002;      // clock id -> id, rate in Hz
inline constexpr std::uint32_t CLOCK_UART = 2;  // PL011 reference clock
inline constexpr std::uint32_t CLOCK_ARM = 3;
inline constexpr std::uint32_t CLOCK_CORE = 4;  // VPU clock; feeds SPI0 and the BSCs

// Framebuffer tags: a screen is set up by one message that sets the sizes,
// depth and pixel order, then allocates; the VideoCore answers each with
// the values it took.
inline constexpr std::uint32_t TAG_ALLOCATE_BUFFER = 0x0004'0001;    // alignment -> base, size
inline constexpr std::uint32_t TAG_RELEASE_BUFFER = 0x0004'8001;     // (none)
inline constexpr std::uint32_t TAG_GET_PITCH = 0x0004'0008;          // -> bytes per row
inline constexpr std::uint32_t TAG_SET_PHYSICAL_SIZE = 0x0004'8003;  // width, height: the display
inline constexpr std::uint32_t TAG_SET_VIRTUAL_SIZE = 0x0004'8004;   // width, height: the buffer
inline constexpr std::uint32_t TAG_SET_DEPTH = 0x0004'8005;          // bits per pixel
inline constexpr std::uint32_t TAG_SET_PIXEL_ORDER = 0x0004'8006;    // PIXEL_ORDER_*
inline constexpr std::uint32_t TAG_SET_VIRTUAL_OFFSET = 0x0004'8009; // x, y of the display's corner
// The pixel order that makes red the highest field of a pixel, as measured
// in the emulator: at 32 bits order 0 (the word 0x00RRGGBB, blue in the
// lowest byte), at 16 bits order 1 (RGB565, red in bits 15-11). QEMU's
// default is the other order at each depth, so it is always set.
inline constexpr std::uint32_t PIXEL_ORDER_BGR = 0;
inline constexpr std::uint32_t PIXEL_ORDER_RGB = 1;
constexpr std::uint32_t pixel_order_red_high(std::uint32_t depth)
{
    return depth == 16 ? PIXEL_ORDER_RGB : PIXEL_ORDER_BGR;
}
// The buffer's bus address: the VideoCore's alias bits (30-31) over the
// ARM's physical address.
inline constexpr std::uint32_t BUS_ADDRESS_MASK = 0x3FFF'FFFF;

static_assert(STATUS == 0x2000'B898 && WRITE == 0x2000'B8A0 && WRITE_STATUS == 0x2000'B8B8);
static_assert((BUS_ALIAS & CHANNEL_FIELD) == 0 && (TAG_RESPONSE | TAG_LENGTH) == ~0u);
}  // namespace mailbox

// Hardware random number generator: an entropy source whose output collects
// in a FIFO of 32-bit words. STATUS bits 19-0 hold the warm-up count, the
// number of the generator's first results thrown away after it is enabled;
// bits 31-24 the number of words waiting in DATA.
namespace rng {
inline constexpr Reg BASE = 0x2010'4000;
inline constexpr Reg CTRL = BASE + 0x00;    // RBGEN starts the generator
inline constexpr Reg STATUS = BASE + 0x04;  // words available, warm-up count
inline constexpr Reg DATA = BASE + 0x08;    // the oldest word; reading takes it

inline constexpr std::uint32_t CTRL_RBGEN = 1u << 0;
inline constexpr std::uint32_t WARMUP_COUNT = 0x4'0000;   // results discarded before the first word
inline constexpr std::uint32_t STATUS_WORDS_SHIFT = 24;   // bits 31-24: words available

static_assert(DATA == 0x2010'4008 && WARMUP_COUNT < (1u << STATUS_WORDS_SHIFT));
}  // namespace rng

// Power manager: the reset controller and its watchdog. Every write needs
// the password in bits 31-24, or the block ignores it. The watchdog counts
// WDOG's time field down in ticks of 1/65536 s (about 15.26 us); when it
// reaches 0, RSTC's WRCFG field says what to do: a full reset of the chip.
namespace pm {
inline constexpr Reg BASE = 0x2010'0000;
inline constexpr Reg RSTC = BASE + 0x1C;  // reset control: WRCFG, the action at time-out
inline constexpr Reg RSTS = BASE + 0x20;  // reset status: what caused the last reset
inline constexpr Reg WDOG = BASE + 0x24;  // watchdog: ticks left, bits 19-0

inline constexpr std::uint32_t PASSWORD = 0x5Au << 24;
inline constexpr std::uint32_t PASSWORD_FIELD = 0xFFu << 24;
inline constexpr std::uint32_t RSTC_WRCFG = 0b11u << 4;             // bits 5-4
inline constexpr std::uint32_t RSTC_WRCFG_FULL_RESET = 0b10u << 4;  // a full reset at time-out
inline constexpr std::uint32_t RSTS_HADWRF = 1u << 5;               // the last reset: watchdog, full
inline constexpr std::uint32_t WDOG_TIME = 0x000F'FFFF;             // ticks, bits 19-0
inline constexpr std::uint32_t TICKS_PER_SECOND = 65536;

static_assert(RSTC == 0x2010'001C && WDOG == 0x2010'0024 && (PASSWORD | RSTC_WRCFG_FULL_RESET) == 0x5A00'0020);
}  // namespace pm

static_assert(systimer::BASE >= memory::PERIPHERAL_BASE && irq::BASE >= memory::PERIPHERAL_BASE);
static_assert(gpio::GPPUDCLK1 < memory::PERIPHERAL_END && bsc1::DIV < memory::PERIPHERAL_END);

}  // namespace bcm2835
