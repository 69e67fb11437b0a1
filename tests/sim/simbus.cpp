/*
 * Routes the mmio functions to one Bus, which answers reads from a model per register and appends
 * each read, write, cache operation and drain to a single trace in call order. Tests prepare the
 * models through set, script and the hooks, run driver code against them, then compare or print
 * the trace. A second table maps invented physical addresses back to host pointers. Models and
 * addresses persist until reset.
 */
#include "tests/sim/simbus.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "drivers/bcm2835.h"

namespace sim {
namespace {

struct Named {
    mmio::Address reg;
    const char* name;
};

namespace g = bcm2835::gpio;
namespace t = bcm2835::systimer;
namespace u = bcm2835::uart0;
namespace s = bcm2835::spi0;
namespace i = bcm2835::bsc1;
namespace m = bcm2835::mailbox;
namespace r = bcm2835::rng;
namespace p = bcm2835::pm;

constexpr Named names[] = {
    {g::GPFSEL0, "GPFSEL0"}, {g::GPFSEL1, "GPFSEL1"}, {g::GPFSEL2, "GPFSEL2"},
    {g::GPFSEL3, "GPFSEL3"}, {g::GPFSEL4, "GPFSEL4"}, {g::GPFSEL5, "GPFSEL5"},
    {g::GPSET0, "GPSET0"},   {g::GPSET1, "GPSET1"},   {g::GPCLR0, "GPCLR0"},
    {g::GPCLR1, "GPCLR1"},   {g::GPLEV0, "GPLEV0"},   {g::GPLEV1, "GPLEV1"},
    {g::GPPUD, "GPPUD"},     {g::GPPUDCLK0, "GPPUDCLK0"}, {g::GPPUDCLK1, "GPPUDCLK1"},
    {t::CLO, "CLO"},         {t::CHI, "CHI"},
    {u::DR, "UART0 DR"},     {u::FR, "UART0 FR"},     {u::IBRD, "UART0 IBRD"},
    {u::FBRD, "UART0 FBRD"}, {u::LCRH, "UART0 LCRH"}, {u::CR, "UART0 CR"},
    {s::CS, "SPI0 CS"},      {s::FIFO, "SPI0 FIFO"},  {s::CLK, "SPI0 CLK"},
    {i::C, "BSC1 C"},        {i::S, "BSC1 S"},        {i::DLEN, "BSC1 DLEN"},
    {i::A, "BSC1 A"},        {i::FIFO, "BSC1 FIFO"},  {i::DIV, "BSC1 DIV"},
    {m::READ, "MAILBOX READ"}, {m::STATUS, "MAILBOX STATUS"}, {m::WRITE, "MAILBOX WRITE"},
    {m::WRITE_STATUS, "MAILBOX WRITE_STATUS"},
    {r::CTRL, "RNG CTRL"},   {r::STATUS, "RNG STATUS"}, {r::DATA, "RNG DATA"},
    {p::RSTC, "PM RSTC"},    {p::RSTS, "PM RSTS"},    {p::WDOG, "PM WDOG"},
};

std::string hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

}  // namespace

std::string register_name(mmio::Address reg)
{
    for (const Named& n : names)
        if (n.reg == reg) return n.name;
    return hex(reg);
}

std::string to_string(const Access& a)
{
    switch (a.op) {
    case Op::Read: return register_name(a.reg) + " read " + hex(a.value);
    case Op::Write: return register_name(a.reg) + " write " + hex(a.value);
    case Op::Clean: return "dcache clean " + hex(a.reg) + " + " + std::to_string(a.value);
    case Op::Invalidate: return "dcache invalidate " + hex(a.reg) + " + " + std::to_string(a.value);
    case Op::Drain: return "write buffer drained";
    }
    return "?";
}

std::string to_string(const Trace& trace)
{
    std::string text;
    for (const Access& a : trace) text += "  " + to_string(a) + "\n";
    return text;
}

void PrintTo(const Access& access, std::ostream* os) { *os << to_string(access); }

Trace without_timer(const Trace& trace)
{
    Trace out;
    for (const Access& a : trace)
        if (a.reg != t::CHI && a.reg != t::CLO) out.push_back(a);
    return out;
}

// Dropping the models drops their hooks too, so a controller model has to be constructed after
// this call, not before.
void Bus::reset()
{
    models_.clear();
    memory_.clear();
    trace_.clear();
}

// Discards a pending script, which would otherwise go on hiding the new value from reads. Hooks
// stay installed, and a read hook still takes precedence.
void Bus::set(mmio::Address reg, std::uint32_t value)
{
    Model& m = models_[reg];
    m.value = value;
    m.script.clear();
}

void Bus::script(mmio::Address reg, std::initializer_list<std::uint32_t> values)
{
    script(reg, std::vector<std::uint32_t>(values));
}

// Replaces what was left of an earlier script. An empty list makes reads fall back to the stored
// value.
void Bus::script(mmio::Address reg, const std::vector<std::uint32_t>& values)
{
    Model& m = models_[reg];
    m.script.assign(values.begin(), values.end());
}

void Bus::on_read(mmio::Address reg, ReadHook hook) { models_[reg].read = std::move(hook); }

void Bus::on_write(mmio::Address reg, WriteHook hook) { models_[reg].write = std::move(hook); }

// Ignores read hooks and scripts, so the result can differ from what read returns. A register not
// used yet gives 0 and gets no model.
std::uint32_t Bus::value(mmio::Address reg) const
{
    auto it = models_.find(reg);
    return it == models_.end() ? 0 : it->second.value;
}

Trace Bus::accesses(mmio::Address reg) const
{
    Trace out;
    std::copy_if(trace_.begin(), trace_.end(), std::back_inserter(out),
                 [reg](const Access& a) { return a.reg == reg; });
    return out;
}

std::vector<std::uint32_t> Bus::writes(mmio::Address reg) const
{
    std::vector<std::uint32_t> out;
    for (const Access& a : trace_)
        if (a.op == Op::Write && a.reg == reg) out.push_back(a.value);
    return out;
}

std::size_t Bus::count(Op op, mmio::Address reg) const
{
    return std::count_if(trace_.begin(), trace_.end(),
                         [&](const Access& a) { return a.op == op && a.reg == reg; });
}

// A hook wins over a script, and a script over the stored value. The map reference stays valid if
// the hook touches other registers. The trace entry is added after the hook has run, so accesses
// the hook makes through the bus come before it.
std::uint32_t Bus::read(mmio::Address reg)
{
    Model& m = models_[reg];
    std::uint32_t v;
    if (m.read) {
        v = m.read();
    } else if (!m.script.empty()) {
        v = m.script.front();
        // The last value is kept: a script of 1, 2 reads 1, 2, 2, 2.
        if (m.script.size() > 1) m.script.pop_front();
    } else {
        v = m.value;
    }
    trace_.push_back({Op::Read, reg, v});
    return v;
}

// Traces and stores before calling the hook, so the hook finds the new value through value() and
// may replace it with set().
void Bus::write(mmio::Address reg, std::uint32_t value)
{
    trace_.push_back({Op::Write, reg, value});
    Model& m = models_[reg];
    m.value = value;  // a script, if any, keeps serving reads
    if (m.write) m.write(value);
}

mmio::Address Bus::physical(const volatile void* p)
{
    constexpr mmio::Address FIRST = 0x0010'0000, PAGE = 0x1000;
    const auto host = reinterpret_cast<std::uintptr_t>(p);
    for (const auto& [address, at] : memory_)
        if (at == const_cast<void*>(p)) return address;
    // Each entry gets its own page above FIRST plus the pointer's offset in its page, so no two
    // share an address: with one buffer known, a new pointer ending in 0x340 becomes 0x00101340. A
    // pointer into the middle of a known buffer counts as a new entry.
    const mmio::Address address =
        FIRST + static_cast<mmio::Address>(memory_.size()) * PAGE + static_cast<mmio::Address>(host % PAGE);
    memory_[address] = const_cast<void*>(p);
    return address;
}

// Needs the exact address that physical returned; there is no search for a buffer containing it.
void* Bus::memory(mmio::Address physical) const
{
    auto it = memory_.find(physical);
    return it == memory_.end() ? nullptr : it->second;
}

void Bus::drain() { trace_.push_back({Op::Drain, 0, 0}); }

// Goes through physical, so a buffer first seen here keeps this address in later calls.
void Bus::cache(Op op, const volatile void* p, std::uint32_t bytes)
{
    trace_.push_back({op, physical(p), bytes});
}

Bus& bus()
{
    static Bus instance;
    return instance;
}

}  // namespace sim

namespace mmio {
std::uint32_t read(Address reg) { return sim::bus().read(reg); }
void write(Address reg, std::uint32_t value) { sim::bus().write(reg, value); }
Address physical(const volatile void* p) { return sim::bus().physical(p); }
void dcache_clean(const volatile void* p, std::uint32_t bytes) { sim::bus().cache(sim::Op::Clean, p, bytes); }
void dcache_invalidate(const volatile void* p, std::uint32_t bytes)
{
    sim::bus().cache(sim::Op::Invalidate, p, bytes);
}
void* memory_at(Address physical) { return sim::bus().memory(physical); }
void drain_write_buffer() { sim::bus().drain(); }
}  // namespace mmio
