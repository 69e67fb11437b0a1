#include <stdint.h>

#include "drivers/bcm2835.h"
#include "drivers/mmio.h"
#include "startup/firmware.h"
#include "startup/mmu.h"

namespace {

namespace uart = bcm2835::uart0;

struct Exception {
    const char* name;
    const char* address_register;  // abort only: where the fault is
    const char* status_register;   // abort only: why
};

// Indexed by vector number.
constexpr Exception EXCEPTIONS[] = {
    {"reset", nullptr, nullptr},
    {"undefined instruction", nullptr, nullptr},
    {"unexpected SWI", nullptr, nullptr},
    {"prefetch abort", "IFAR", "IFSR"},
    {"data abort", "DFAR", "DFSR"},
    {"reserved exception", nullptr, nullptr},
    {"unexpected IRQ", nullptr, nullptr},
    {"unexpected FIQ", nullptr, nullptr},
};
constexpr uint32_t VECTORS = sizeof EXCEPTIONS / sizeof EXCEPTIONS[0];
static_assert(VECTORS == 8 && VECTOR_DATA_ABORT == 4 && VECTOR_FIQ == 7);

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr int NIBBLE_BITS = 4;
constexpr int WORD_BITS = 32;

// Polled, with no time-out and no driver state: the fault may have struck
// inside a UART call, or before the driver's variables were set.
void put(char c)
{
    while (mmio::read(uart::FR) & uart::FR_TXFF) {
    }
    mmio::write(uart::DR, static_cast<uint8_t>(c));
}

void put_text(const char* text)
{
    while (*text) put(*text++);
}

// 0x and eight lower-case hex digits.
void put_word(uint32_t value)
{
    put_text("0x");
    for (int shift = WORD_BITS - NIBBLE_BITS; shift >= 0; shift -= NIBBLE_BITS)
        put(HEX_DIGITS[(value >> shift) & 0xF]);
}

}  // namespace

// One line, for example
//   FAULT: data abort at 0x0000a1b4, DFAR 0x40000000, DFSR 0x00000008
// UART0 is switched on for it in case the program turned it off.
void report_fault(uint32_t vector, uint32_t address, uint32_t fault_address, uint32_t fault_status)
{
    const Exception& e = EXCEPTIONS[vector % VECTORS];
    mmio::set_bits(uart::CR, uart::CR_UARTEN | uart::CR_TXE);
    const char* memory_fault = memory_fault_name(vector, fault_address, fault_status);
    put_text("FAULT: ");
    put_text(memory_fault ? memory_fault : e.name);
    put_text(" at ");
    put_word(address);
    if (e.address_register) {
        put_text(", ");
        put_text(e.address_register);
        put(' ');
        put_word(fault_address);
        put_text(", ");
        put_text(e.status_register);
        put(' ');
        put_word(fault_status);
    }
    put('\n');
    for (;;) {
    }
}
