// The one way the drivers reach a peripheral register.
//
// On the board every access is a single volatile 32-bit load or store,
// inlined, in program order, with no barrier: the BCM2835 peripherals are
// reached through strongly ordered memory with the MMU off. In the host build
// (LUBENCH_HOST) the same calls go to a simulated bus (tests/sim) that records
// each access and serves reads from register models. Drivers use only these
// functions and never know which build they are in.
#pragma once

#include <cstdint>

namespace mmio {

using Address = std::uint32_t;

#if defined(LUBENCH_HOST)

// Defined by the simulated bus.
std::uint32_t read(Address reg);
void write(Address reg, std::uint32_t value);

#else

// One ldr.
[[gnu::always_inline]] inline std::uint32_t read(Address reg)
{
    return *reinterpret_cast<volatile std::uint32_t*>(reg);
}

// One str.
[[gnu::always_inline]] inline void write(Address reg, std::uint32_t value)
{
    *reinterpret_cast<volatile std::uint32_t*>(reg) = value;
}

#endif

// reg |= bits: one read, one write back with the bits set.
[[gnu::always_inline]] inline void set_bits(Address reg, std::uint32_t bits)
{
    write(reg, read(reg) | bits);
}

// reg &= ~bits: one read, one write back with the bits cleared.
[[gnu::always_inline]] inline void clear_bits(Address reg, std::uint32_t bits)
{
    write(reg, read(reg) & ~bits);
}

// reg = (reg & ~field) | value: one read, one write back with the field
// holding exactly value (value lies within field) and every other bit as read.
[[gnu::always_inline]] inline void set_field(Address reg, std::uint32_t field, std::uint32_t value)
{
    write(reg, (read(reg) & ~field) | value);
}

}  // namespace mmio
