// The one way the drivers reach a peripheral register.
//
// On the board every access is a single volatile 32-bit load or store,
// inlined, in program order, with no barrier. The BCM2835 asks for a barrier
// between accesses to different peripheral blocks, as its bus may return
// reads out of order; none is needed here because every access is strongly
// ordered: with the MMU off all data accesses are, and with it on the flat
// map (startup/memory_map.cpp) maps the peripherals strongly ordered (TEX
// 000, C 0, B 0), so each access completes before the next. In the host build
// (LUBENCH_HOST) the same calls go to a simulated bus (tests/sim) that records
// each access and serves reads from register models. Drivers use only these
// functions and never know which build they are in. Memory that another bus
// master reads or writes is handed over through physical() and the two data
// cache operations, which the simulated bus records in its trace.
#pragma once

#include <cstdint>

namespace mmio {

using Address = std::uint32_t;

// The ARM1176's data cache lines are 32 bytes; cache operations act on
// whole lines.
inline constexpr Address DCACHE_LINE = 32;

#if defined(LUBENCH_HOST)

// Defined by the simulated bus.
std::uint32_t read(Address reg);
void write(Address reg, std::uint32_t value);
// The simulated bus hands out stand-in physical addresses for host memory
// and records each cache operation in its trace.
Address physical(const volatile void* p);
void dcache_clean(const volatile void* p, std::uint32_t bytes);
void dcache_invalidate(const volatile void* p, std::uint32_t bytes);
// The host memory behind a stand-in physical address a model handed out
// (null for any other), and the drain recorded in the trace.
void* memory_at(Address physical);
void drain_write_buffer();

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

// Memory shared with another bus master (the VideoCore's mailbox buffers).

// The physical address of ARM memory at p: the MMU, when on, maps it flat.
[[gnu::always_inline]] inline Address physical(const volatile void* p)
{
    return static_cast<Address>(reinterpret_cast<std::uintptr_t>(p));
}

// Apply line_op to the address of every data cache line over [p, p + bytes),
// then a data synchronisation barrier (CP15 c7, c10, 4).
template <typename LineOp>
inline void for_each_dcache_line(const volatile void* p, std::uint32_t bytes, LineOp line_op)
{
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + bytes;
    for (std::uintptr_t line = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t{DCACHE_LINE - 1}; line < end;
         line += DCACHE_LINE)
        line_op(line);
    asm volatile("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
}

// Write back the dirty data cache lines over [p, p + bytes) (CP15 c7, c10, 1
// by address), then a barrier: memory holds what the core wrote. Harmless
// with the data cache off.
inline void dcache_clean(const volatile void* p, std::uint32_t bytes)
{
    for_each_dcache_line(p, bytes, [](std::uintptr_t line) {
        asm volatile("mcr p15, 0, %0, c7, c10, 1" : : "r"(line) : "memory");
    });
}

// Drop the data cache lines over [p, p + bytes) without writing them back
// (CP15 c7, c6, 1 by address), then a barrier: the next loads read what
// another master wrote. The lines must hold nothing else.
inline void dcache_invalidate(const volatile void* p, std::uint32_t bytes)
{
    for_each_dcache_line(p, bytes, [](std::uintptr_t line) {
        asm volatile("mcr p15, 0, %0, c7, c6, 1" : : "r"(line) : "memory");
    });
}

// Memory another bus master placed at physical address: the MMU, when on,
// maps it flat.
[[gnu::always_inline]] inline void* memory_at(Address physical)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(physical));
}

// Wait until every store before has left the write buffer for memory (a
// data synchronisation barrier, CP15 c7, c10, 4): stores to memory that is
// not cached but buffered, such as a framebuffer, are then visible to the
// VideoCore.
[[gnu::always_inline]] inline void drain_write_buffer()
{
    asm volatile("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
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
