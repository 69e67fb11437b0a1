// Raises the processor exception chosen by one byte typed on UART0:
//   u undefined instruction, p prefetch abort, d data abort (a load),
//   w data abort inside Serial_write, s SWI, i IRQ, f FIQ,
//   I an IRQ already pending when a named instruction unmasks it,
//   e a data abort after Serial_end, a abort() after Serial_end,
//   v a VFP instruction with the unit switched off (FPEXC.EN clear),
//   t an undefined instruction in Thumb code, T an SWI in Thumb code,
//   l a doubleword load (LDRD) from an odd address: an alignment fault
// The start-up's vectors must report it in one line and halt. Two strike
// inside UART calls, and the interrupts while uart0_getc waits: the report
// may not rely on the UART driver. The IRQ comes with FIQ unmasked as well:
// the report masks both.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "drivers/bcm2835.h"
#include "drivers/mmio.h"
#include "drivers/serial.h"

// Named instructions, so that the test finds their addresses in the ELF.
asm(R"(
    .text
    .global undefined_here
    .type undefined_here, %function
undefined_here:
    .word   0xe7f000f0      @ UDF #0: permanently undefined in ARM state
    .global swi_here
    .type swi_here, %function
swi_here:
    svc     #0
    .global load_here
    .type load_here, %function
load_here:
    ldr     r0, [r0]
    bx      lr
    .global unaligned_here
    .type unaligned_here, %function
unaligned_here:             @ r0: an odd address; a uint64_t or double load
    ldrd    r2, r3, [r0]
    bx      lr
    .global unmask_here
    .type unmask_here, %function
unmask_here:                @ r0: the CPSR to set, I clear
    msr     cpsr_c, r0
    .global interrupted_here
interrupted_here:           @ the IRQ is taken before this runs
    b       interrupted_here
    .global vfp_off_here
    .type vfp_off_here, %function
vfp_off_here:               @ the VFP unit off: its next instruction is undefined
    mov     r0, #0
    vmsr    fpexc, r0
    .global vfp_instruction_here
vfp_instruction_here:
    vmov.f64 d0, d1
    bx      lr
    .thumb                  @ Thumb code as halfwords, whatever the syntax
    .global thumb_undefined_here
    .type thumb_undefined_here, %function
    .thumb_func
thumb_undefined_here:
    .hword  0xde00          @ permanently undefined in Thumb state
    .hword  0x4770          @ bx lr
    .global thumb_swi
    .type thumb_swi, %function
    .thumb_func
thumb_swi:                  @ read as an ARM word, the halfword before the SWI
    .hword  0xb410          @ push {r4}; and the SWI look like svc 0x123456
    .hword  0x3456          @ adds r4, #0x56
    .global thumb_swi_here
thumb_swi_here:
    .hword  0xdf12          @ svc #0x12
    .hword  0xbc10          @ pop {r4}
    .hword  0x4770          @ bx lr
    .arm
)");
extern "C" void undefined_here(void);
extern "C" void swi_here(void);
extern "C" uint32_t load_here(uint32_t address);
extern "C" void unaligned_here(const void* address);
extern "C" uint8_t unaligned_bytes[16];
uint8_t unaligned_bytes[16];
extern "C" void unmask_here(uint32_t psr);
extern "C" void vfp_off_here(void);
extern "C" void thumb_undefined_here(void);
extern "C" void thumb_swi(void);

namespace {

namespace timer = bcm2835::systimer;
namespace irq = bcm2835::irq;

constexpr uint32_t UNMAPPED = 0x4000'0000;  // above the peripherals: nothing answers
constexpr uint32_t MATCH_AFTER_US = 1000;
constexpr uint32_t PSR_I = 1u << 7;
constexpr uint32_t PSR_F = 1u << 6;

// Compare 1 matches 1 ms from now.
void arm_timer_match()
{
    mmio::write(timer::CS, timer::CS_M1);
    mmio::write(timer::C1, mmio::read(timer::CLO) + MATCH_AFTER_US);
}

uint32_t cpsr()
{
    uint32_t psr;
    asm volatile("mrs %0, cpsr" : "=r"(psr));
    return psr;
}

void unmask(uint32_t bits)
{
    asm volatile("msr cpsr_c, %0" : : "r"(cpsr() & ~bits) : "memory");
}

}  // namespace

int main()
{
    printf("fault reports: u p d w s i f I e a v t T l?\n");
    switch (uart0_getc()) {
    case 'u':
        undefined_here();
        break;
    case 'p':
        reinterpret_cast<void (*)()>(UNMAPPED)();
        break;
    case 'd':
        load_here(UNMAPPED);
        break;
    case 'w':
        Serial_write(reinterpret_cast<const uint8_t*>(UNMAPPED), 1);
        break;
    case 's':
        swi_here();
        break;
    case 'i':
        arm_timer_match();
        mmio::write(irq::ENABLE_IRQS_1, 1u << irq::SYSTEM_TIMER_MATCH_1);
        unmask(PSR_I | PSR_F);
        uart0_getc();  // no more input: waits here until the match
        break;
    case 'f':
        arm_timer_match();
        mmio::write(irq::FIQ_CONTROL, irq::FIQ_ENABLE | irq::SYSTEM_TIMER_MATCH_1);
        unmask(PSR_F);
        uart0_getc();
        break;
    case 'I':
        arm_timer_match();
        mmio::write(irq::ENABLE_IRQS_1, 1u << irq::SYSTEM_TIMER_MATCH_1);
        while ((mmio::read(timer::CS) & timer::CS_M1) == 0) {
        }
        unmask_here(cpsr() & ~PSR_I);
        break;
    case 'e':
        Serial_end();
        load_here(UNMAPPED);
        break;
    case 'a':
        Serial_end();
        abort();
    case 'v':
        vfp_off_here();
        break;
    case 't':
        thumb_undefined_here();
        break;
    case 'T':
        thumb_swi();
        break;
    case 'l':
        unaligned_here(unaligned_bytes + 1);
        break;
    default:
        break;
    }
    printf("no fault\n");
    return 0;
}
