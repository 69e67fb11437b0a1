// Does what the MMU's flat map forbids, chosen by one byte typed on UART0:
//   r read through a null pointer, w write through one, c call one,
//   s recurse without end, S move the stack pointer below the stack's limit,
//   o write to code, k write to a constant,
//   x jump into data, e write to the last word of the read-only part,
//   g write through a stray pointer into the stack guard (the stack is fine),
//   F call a null pointer in FIQ mode, whose r8-r12 are banked,
//   p use UART0, GPIO, the system timer and RAM as usual
// With the MMU on, each but p is reported in one FAULT line;
// built with NO_MMU, the same image runs as the core does without it.
// A megabyte of constants takes the read-only part past 1 MiB, so that its
// end splits a second section into pages.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "drivers/delay.h"
#include "drivers/gpio.h"
#include "drivers/serial.h"
#include "drivers/timer.h"

// Named instructions, so that the test finds their addresses in the ELF.
asm(R"(
    .text
    .global read_here
    .type read_here, %function
read_here:
    ldr     r0, [r0]
    bx      lr
    .global write_here
    .type write_here, %function
write_here:
    str     r1, [r0]
    bx      lr
    .global null_call_in_fiq_mode
    .type null_call_in_fiq_mode, %function
null_call_in_fiq_mode:      @ IRQ and FIQ are masked already
    cps     #0x11           @ FIQ mode
    mov     r12, #0x1f      @ r12_fiq: what a handler might leave there
    mov     r0, #0
    blx     r0
    .global after_fiq_call
after_fiq_call:
    b       after_fiq_call
    .global below_limit
    .type below_limit, %function
below_limit:                @ the stack pointer below the stack's limit, memory intact
    ldr     r0, =__stack_limit
    sub     sp, r0, #256
    .global below_limit_store
below_limit_store:          @ with the MMU: the guard's translation fault
    str     r0, [sp]
    .global below_limit_undefined
below_limit_undefined:      @ without it the store went to RAM; this ends the run
    .word   0xe7f000f0      @ permanently undefined
    .global below_irq_limit
    .type below_irq_limit, %function
below_irq_limit:            @ the same in IRQ mode, on the IRQ stack's limit
    cps     #0x12           @ IRQ mode; IRQ and FIQ are masked already
    ldr     r0, =__irq_stack_limit
    sub     sp, r0, #256
    .global below_irq_limit_store
below_irq_limit_store:      @ with the MMU: the guard page's translation fault
    str     r0, [sp]
    .global below_irq_limit_undefined
below_irq_limit_undefined:  @ without it the store went to RAM; this ends the run
    .word   0xe7f000f0
    .ltorg
)");
extern "C" uint32_t read_here(uint32_t address);
extern "C" void write_here(uint32_t address, uint32_t value);
extern "C" void null_call_in_fiq_mode(void);
extern "C" void below_limit(void);
extern "C" void below_irq_limit(void);

// Read-only data, and an instruction (bx lr) in RAM.
extern "C" const uint32_t constants_here[4] = {1, 2, 3, 4};
extern "C" const uint8_t megabyte_of_constants[1024 * 1024] = {1};
extern "C" char __ro_end[], __data_start[], __heap_limit[];
extern "C" {
uint32_t code_in_ram[1] = {0xE12FFF1E};
}

extern "C" uint32_t recurse(uint32_t depth);

namespace {

using Function = void (*)();

constexpr int32_t PIN = 20;  // a free pin on every model
constexpr uint32_t DELAY_MS = 10;
constexpr uint64_t US_PER_MS = 1000;
constexpr uint32_t BUFFER_WORDS = 16 * 1024;
constexpr uint32_t GUARD_OFFSET = 0x1000;  // in the guard, far below any stack pointer

// Zero, hidden from the compiler, which would drop or trap an access it can
// prove null.
uint32_t zero()
{
    uint32_t z;
    asm volatile("mov %0, #0" : "=r"(z));
    return z;
}

uint32_t address_of(const volatile void* p) { return reinterpret_cast<uintptr_t>(p); }

volatile uint32_t never = 0;  // a depth recurse never reaches
uint32_t buffer[BUFFER_WORDS];

// Words written, read back and summed: .bss and the heap are ordinary RAM.
bool ram_works()
{
    auto* heap = static_cast<uint32_t*>(malloc(BUFFER_WORDS * sizeof(uint32_t)));
    if (!heap) return false;
    for (uint32_t i = 0; i < BUFFER_WORDS; ++i) {
        buffer[i] = i * 7;
        heap[i] = i * 11;
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < BUFFER_WORDS; ++i) sum += buffer[i] + heap[i];
    free(heap);
    // The first word after the read-only part, in the section it shares.
    auto* first_data = reinterpret_cast<volatile uint32_t*>(__data_start);
    const uint32_t kept = *first_data;
    *first_data = ~kept;
    const bool written = *first_data == ~kept;
    *first_data = kept;
    return written && sum == uint64_t{18} * BUFFER_WORDS * (BUFFER_WORDS - 1) / 2;
}

}  // namespace

// Each call needs a frame of its own: 64 bytes of locals, then the call.
uint32_t recurse(uint32_t depth)
{
    volatile uint32_t frame[16];
    frame[depth % 16] = depth;
    if (depth == never) return 0;
    return recurse(depth + 1) + frame[0];
}

int main()
{
    printf("memory protection: r w c s S I o k x e g F p?\n");
    switch (uart0_getc()) {
    case 'r':
        printf("read %lu\n", static_cast<unsigned long>(read_here(zero())));
        break;
    case 'w':
        write_here(zero(), 0x1234);
        break;
    case 'c':
        reinterpret_cast<Function>(zero())();
        break;
    case 's':
        printf("%lu\n", static_cast<unsigned long>(recurse(1)));
        break;
    case 'S':
        below_limit();
        break;
    case 'I':
        below_irq_limit();
        break;
    case 'o':
        write_here(address_of(reinterpret_cast<const void*>(read_here)), 0);
        break;
    case 'k':
        write_here(address_of(&constants_here[1]), 0);
        break;
    case 'x':
        reinterpret_cast<Function>(address_of(code_in_ram))();
        break;
    case 'e':
        write_here(address_of(__ro_end) - sizeof(uint32_t), megabyte_of_constants[0]);
        break;
    case 'g':
        write_here(address_of(__heap_limit) + GUARD_OFFSET, 0);
        break;
    case 'F':
        null_call_in_fiq_mode();
        break;
    case 'p': {
        pinMode(PIN, PIN_OUTPUT);
        digitalWrite(PIN, HIGH);
        const int high = digitalRead(PIN);
        digitalWrite(PIN, LOW);
        const int low = digitalRead(PIN);
        const uint64_t before = get_systime();
        delay(DELAY_MS);
        const uint64_t waited = get_systime() - before;
        printf("gpio %d %d timer %s ram %s\n", high, low, waited >= DELAY_MS * US_PER_MS ? "ok" : "short",
               ram_works() ? "ok" : "wrong");
        break;
    }
    default:
        break;
    }
    printf("no fault\n");
    return 0;
}
