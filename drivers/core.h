// The core's interrupt masks and its wait for an interrupt: the one way the
// interrupt drivers touch the processor itself, as drivers/mmio.h is for the
// peripherals. On the board each is one or two inlined instructions; in the
// host build (LUBENCH_HOST) a simulated core in tests/sim stands behind them.
#pragma once

#include <cstdint>

namespace core {

// CPSR bits: IRQ and FIQ masked while set.
inline constexpr std::uint32_t PSR_I = 1u << 7;
inline constexpr std::uint32_t PSR_F = 1u << 6;
inline constexpr std::uint32_t PSR_MODE = 0x1F;
inline constexpr std::uint32_t MODE_FIQ = 0x11;
inline constexpr std::uint32_t MODE_IRQ = 0x12;
inline constexpr std::uint32_t MODE_ABORT = 0x17;
inline constexpr std::uint32_t MODE_UNDEFINED = 0x1B;

// The MMU: SCTLR.M (on), and the domain access control register, two bits
// a domain (00 no access, 01 client: checked against each descriptor's
// permissions). The start-up's map puts the VideoCore's memory, from the end
// of the ARM's RAM up to the peripherals, in VIDEOCORE_DOMAIN, which it
// leaves no access; a driver that shares a buffer with the VideoCore makes
// it a client.
inline constexpr std::uint32_t SCTLR_M = 1u << 0;
inline constexpr std::uint32_t KERNEL_DOMAIN = 0;
inline constexpr std::uint32_t VIDEOCORE_DOMAIN = 1;
inline constexpr std::uint32_t DACR_CLIENT = 0b01;
constexpr std::uint32_t dacr_client(std::uint32_t domain) { return DACR_CLIENT << (2 * domain); }

#if defined(LUBENCH_HOST)

std::uint32_t sctlr();
std::uint32_t dacr();
void set_dacr(std::uint32_t value);
std::uint32_t cpsr();
void set_cpsr_masks(std::uint32_t psr);  // only the I and F bits of psr count
void wfi();

#else

[[gnu::always_inline]] inline std::uint32_t sctlr()
{
    std::uint32_t value;
    asm volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(value));
    return value;
}

[[gnu::always_inline]] inline std::uint32_t dacr()
{
    std::uint32_t value;
    asm volatile("mrc p15, 0, %0, c3, c0, 0" : "=r"(value));
    return value;
}

// Write DACR, then flush the prefetch buffer, as after any CP15 change that
// alters how the next accesses are checked.
[[gnu::always_inline]] inline void set_dacr(std::uint32_t value)
{
    asm volatile("mcr p15, 0, %0, c3, c0, 0\n\t"
                 "mcr p15, 0, %1, c7, c5, 4" : : "r"(value), "r"(0) : "memory");
}

[[gnu::always_inline]] inline std::uint32_t cpsr()
{
    std::uint32_t psr;
    asm volatile("mrs %0, cpsr" : "=r"(psr));
    return psr;
}

// Write the control byte's I and F; the mode stays. "memory": no access
// moves across a change of the masks.
[[gnu::always_inline]] inline void set_cpsr_masks(std::uint32_t psr)
{
    asm volatile("msr cpsr_c, %0" : : "r"((cpsr() & ~(PSR_I | PSR_F)) | (psr & (PSR_I | PSR_F))) : "memory");
}

// Wait for an interrupt (CP15 c7, c0, 4). The core wakes on any pending
// source even with I set, without taking it.
[[gnu::always_inline]] inline void wfi()
{
    asm volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0) : "memory");
}

#endif

// True in IRQ or FIQ mode: code called from an interrupt handler.
[[gnu::always_inline]] inline bool in_interrupt_mode(std::uint32_t psr)
{
    const std::uint32_t mode = psr & PSR_MODE;
    return mode == MODE_IRQ || mode == MODE_FIQ;
}

}  // namespace core
