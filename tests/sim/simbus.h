// Simulated peripheral bus for the host tests.
//
// mmio::read and mmio::write land here. Every access is recorded in order
// (read or write, register, value). Reads are served by a register model that
// a test sets up: a stored value (the default, which writes update), a script
// of values returned in turn, or a callback. Writes can also be observed by a
// callback, which is how behavioural models of a controller plug in.
// Registers are printed by name (GPFSEL1, CS, ...) in failure messages.
//
// Host memory that a driver hands to another bus master gets a stand-in
// physical address (below 1 GiB, with the pointer's low 12 bits, so its
// alignment shows), and each data cache operation on it is recorded in the
// trace as Clean or Invalidate of that address, with the length as value.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/mmio.h"

namespace sim {

enum class Op { Read, Write, Clean, Invalidate, Drain };

struct Access {
    Op op;
    mmio::Address reg;
    std::uint32_t value;
    bool operator==(const Access&) const = default;
};

using Trace = std::vector<Access>;

inline Access R(mmio::Address reg, std::uint32_t value) { return {Op::Read, reg, value}; }
inline Access W(mmio::Address reg, std::uint32_t value) { return {Op::Write, reg, value}; }
inline Access Clean(mmio::Address address, std::uint32_t bytes) { return {Op::Clean, address, bytes}; }
inline Access Invalidate(mmio::Address address, std::uint32_t bytes) { return {Op::Invalidate, address, bytes}; }
inline Access Drain() { return {Op::Drain, 0, 0}; }

// "GPFSEL1", or the address in hex for a register without a name.
std::string register_name(mmio::Address reg);
// "GPFSEL1 write 0x00040000".
std::string to_string(const Access& access);
std::string to_string(const Trace& trace);
void PrintTo(const Access& access, std::ostream* os);  // for GoogleTest

// The trace without the system timer's counter reads (CLO, CHI): what a
// driver with a bounded wait did, however often it read the clock.
Trace without_timer(const Trace& trace);

class Bus {
public:
    using ReadHook = std::function<std::uint32_t()>;
    using WriteHook = std::function<void(std::uint32_t)>;

    // Forget every model and the trace: all registers read 0.
    void reset();

    // Reads return value until the next write or set.
    void set(mmio::Address reg, std::uint32_t value);
    // Reads return these values in turn, then keep returning the last one;
    // writes do not disturb the script (status registers ignore most writes).
    void script(mmio::Address reg, std::initializer_list<std::uint32_t> values);
    void script(mmio::Address reg, const std::vector<std::uint32_t>& values);
    // Reads call hook (the stored value is ignored).
    void on_read(mmio::Address reg, ReadHook hook);
    // Writes call hook after storing the value.
    void on_write(mmio::Address reg, WriteHook hook);

    // The stored value of a register: the last write or set.
    std::uint32_t value(mmio::Address reg) const;

    const Trace& trace() const { return trace_; }
    void clear_trace() { trace_.clear(); }
    // The accesses to one register, or of one kind, in order.
    Trace accesses(mmio::Address reg) const;
    std::vector<std::uint32_t> writes(mmio::Address reg) const;
    std::size_t count(Op op, mmio::Address reg) const;

    std::uint32_t read(mmio::Address reg);
    void write(mmio::Address reg, std::uint32_t value);

    // The stand-in physical address of host memory at p (the same one for
    // the same pointer until reset), and the memory behind one handed out.
    mmio::Address physical(const volatile void* p);
    void* memory(mmio::Address physical) const;
    void cache(Op op, const volatile void* p, std::uint32_t bytes);
    void drain();

private:
    struct Model {
        std::uint32_t value = 0;
        std::deque<std::uint32_t> script;
        ReadHook read;
        WriteHook write;
    };
    std::map<mmio::Address, Model> models_;
    std::map<mmio::Address, void*> memory_;
    Trace trace_;
};

// The bus behind mmio::read and mmio::write.
Bus& bus();

}  // namespace sim
