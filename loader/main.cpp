// The serial loader: waits on UART0 for an upload (loader/frame.h), checks
// it, receives it at its load address and runs it; refuses anything else
// with one line and waits again.
//
// Waiting sleeps (WFI with IRQ masked: the core wakes, takes no interrupt)
// until UART0 has a byte or the system timer's compare 1 matches, so the
// idle loader costs the emulator nothing and takes bytes as they come.
#include <stdint.h>

#include "drivers/bcm2835.h"
#include "drivers/board.h"
#include "drivers/mmio.h"
#include "drivers/serial.h"
#include "loader/frame.h"
#include "startup/firmware.h"
#include "startup/startup.h"

extern "C" {
extern uint32_t boot_registers[3];  // r0-r2 from the firmware (loader/start.S)
extern char __loader_start[], __loader_end[];
[[noreturn]] void loader_main(void);
[[noreturn]] void loader_hand_over(uint32_t entry);
}

namespace {

namespace irq = bcm2835::irq;
namespace systimer = bcm2835::systimer;
namespace uart0 = bcm2835::uart0;

constexpr uint32_t LINE_BAUD = 115200;
// A silence this long in the middle of an upload ends it.
constexpr uint32_t SILENCE_US = 1'000'000;
// After a refusal the rest of the upload is dropped until the line has been
// quiet this long, so that it is never taken for a header.
constexpr uint32_t QUIET_US = 300'000;
// The longest sleep between two looks at the clock; the shortest compare
// set ahead, so that it cannot pass before it is written.
constexpr uint32_t SLEEP_MAX_US = 10'000;
constexpr uint32_t SLEEP_MIN_US = 50;
constexpr uint32_t NO_LIMIT = 0xFFFF'FFFF;
// The largest boot data looked for at r2.
constexpr uint32_t BOOT_DATA_MAX = 1u << 20;

constexpr uint32_t UART0_IRQ_BIT = 1u << (irq::UART0 - irq::SOURCES_PER_BANK);
constexpr uint32_t TIMER_IRQ_BIT = 1u << irq::SYSTEM_TIMER_MATCH_1;

loader_memory memory;
uint32_t line_baud = LINE_BAUD;

void say(const char* line) { uart0_puts(line); }

void drain_transmitter()
{
    while ((mmio::read(uart0::FR) & uart0::FR_TXFE) == 0 || (mmio::read(uart0::FR) & uart0::FR_BUSY) != 0) {
    }
}

void set_baud(uint32_t baud)
{
    if (baud == line_baud) return;
    drain_transmitter();
    Serial_beginClock(static_cast<int32_t>(baud), board_uart_clock_hz());
    line_baud = baud;
}

// Wake-up sources for WFI: UART0's receive and receive time-out, compare 1.
// IRQ stays masked in the CPSR: nothing is taken, no vector is needed.
void arm_wake_ups()
{
    mmio::write(uart0::IMSC, uart0::INT_RX | uart0::INT_RT);
    mmio::write(irq::ENABLE_IRQS_2, UART0_IRQ_BIT);
    mmio::write(irq::ENABLE_IRQS_1, TIMER_IRQ_BIT);
}

// Undo arm_wake_ups: the image finds the interrupt sources as at reset.
void disarm_wake_ups()
{
    mmio::write(irq::DISABLE_IRQS_1, TIMER_IRQ_BIT);
    mmio::write(irq::DISABLE_IRQS_2, UART0_IRQ_BIT);
    mmio::write(uart0::IMSC, 0);
    mmio::write(uart0::ICR, uart0::INT_ALL);
    mmio::write(systimer::CS, systimer::CS_M1);
}

void sleep()
{
    asm volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0) : "memory");
}

// The next byte, or -1 after limit_us microseconds of silence (NO_LIMIT:
// wait for ever).
int32_t receive(uint32_t limit_us)
{
    const uint32_t start = mmio::read(systimer::CLO);
    for (;;) {
        if ((mmio::read(uart0::FR) & uart0::FR_RXFE) == 0) return static_cast<int32_t>(mmio::read(uart0::DR) & uart0::DR_DATA);
        mmio::write(systimer::CS, systimer::CS_M1);
        if (limit_us != NO_LIMIT) {
            const uint32_t now = mmio::read(systimer::CLO);
            const uint32_t passed = now - start;
            if (passed >= limit_us) return -1;
            uint32_t step = limit_us - passed;
            if (step > SLEEP_MAX_US) step = SLEEP_MAX_US;
            if (step < SLEEP_MIN_US) step = SLEEP_MIN_US;
            mmio::write(systimer::C1, now + step);
        }
        // A byte that came since the look above keeps UART0's line up: WFI
        // returns at once.
        sleep();
    }
}

// Drop whatever still comes, until the line has been quiet for QUIET_US.
void drain_receiver()
{
    while (receive(QUIET_US) >= 0) {
    }
}

void refuse(loader_verdict verdict, const loader_header* header, uint32_t received, uint32_t crc)
{
    char line[LOADER_ANSWER_MAX];
    loader_refusal_line(line, verdict, header, &memory, received, crc);
    say(line);
    set_baud(LINE_BAUD);
    drain_receiver();
}

// The rate for the payload: the one asked for if the UART clock gives it
// (a divisor of at least 1: up to clock / 16), else the line's own. The
// divisors come within half a 64th, 0.8 % at worst, well inside the half
// bit a byte's 10 bits may drift.
uint32_t agree_baud(uint32_t asked)
{
    uint32_t ibrd = 0, fbrd = 0;
    if (asked == 0 || asked > INT32_MAX ||
        uart0_divisors(board_uart_clock_hz(), static_cast<int32_t>(asked), &ibrd, &fbrd) != 0)
        return LINE_BAUD;
    return asked;
}

void find_memory()
{
    memory.ram_start = board_memory_base();
    memory.ram_end = board_memory_base() + board_memory_size();
    memory.loader_start = reinterpret_cast<uintptr_t>(__loader_start);
    memory.loader_end = reinterpret_cast<uintptr_t>(__loader_end);
    const uint32_t boot_data = boot_registers[2];
    if (boot_data != 0 && boot_data < memory.ram_end) {
        uint32_t limit = memory.ram_end - boot_data;
        if (limit > BOOT_DATA_MAX) limit = BOOT_DATA_MAX;
        const uint32_t bytes = loader_boot_data_bytes(reinterpret_cast<const uint8_t*>(boot_data), limit);
        memory.boot_data_start = boot_data;
        memory.boot_data_end = boot_data + bytes;
    }
}

// One upload: returns only after refusing it.
void take_upload()
{
    uint8_t raw[LOADER_HEADER_BYTES];
    loader_header header{};
    for (uint32_t n = 0; n < LOADER_HEADER_BYTES; ++n) {
        const int32_t byte = receive(n == 0 ? NO_LIMIT : SILENCE_US);
        if (byte < 0) return refuse(LOADER_TIMED_OUT, nullptr, n, 0);
        raw[n] = static_cast<uint8_t>(byte);
        // A wrong magic word is refused at once, not after 24 more bytes.
        if (n == 3 && loader_decode_header(raw, &header) == LOADER_BAD_MAGIC)
            return refuse(LOADER_BAD_MAGIC, &header, 0, 0);
    }
    loader_verdict verdict = loader_decode_header(raw, &header);
    if (verdict == LOADER_ACCEPTED) verdict = loader_check_header(&header, &memory);
    if (verdict != LOADER_ACCEPTED) return refuse(verdict, &header, 0, 0);

    char line[LOADER_ANSWER_MAX];
    loader_receiving_line(line, &header);
    say(line);
    const uint32_t baud = agree_baud(header.baud);
    loader_baud_line(line, baud);
    say(line);
    set_baud(baud);

    auto* const payload = reinterpret_cast<volatile uint8_t*>(header.load_address);
    uint32_t crc = 0;
    for (uint32_t n = 0; n < header.size; ++n) {
        const int32_t byte = receive(SILENCE_US);
        if (byte < 0) return refuse(LOADER_TIMED_OUT, &header, n, 0);
        const uint8_t b = static_cast<uint8_t>(byte);
        payload[n] = b;
        crc = loader_crc32(crc, &b, 1);
    }
    if (crc != header.payload_crc) return refuse(LOADER_BAD_PAYLOAD_CRC, &header, header.size, crc);

    loader_starting_line(line, &header);
    say(line);
    set_baud(LINE_BAUD);
    drain_transmitter();
    disarm_wake_ups();
    loader_hand_over(header.entry);
}

}  // namespace

void loader_main(void)
{
    lubench_firmware_bringup();  // clears .bss: nothing above may hold state yet
    start_l1cache();     // instructions only: with the MMU off data stays uncached
    find_memory();
    arm_wake_ups();
    for (;;) {
        char line[LOADER_ANSWER_MAX];
        loader_ready_line(line, &memory, line_baud);
        say(line);
        take_upload();
    }
}
