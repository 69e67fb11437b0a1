// Unwinding by the ARM exception-handling ABI's tables: the index entry of
// the function an address lies in gives its unwind instructions (inline in
// the entry, or in .ARM.extab after a personality word), a byte code that
// undoes the prologue on a virtual stack pointer. Each read goes through a
// checked region.
#include "drivers/call_chain.h"

#include <cstdint>

namespace {

constexpr std::uint32_t CANT_UNWIND = 1;
constexpr std::uint32_t HIGH_BIT = 1u << 31;
constexpr std::uint32_t PC = 15;
constexpr std::uint32_t LR = 14;
constexpr std::uint32_t SP = 13;
constexpr std::uint32_t CALL_BYTES = 4;  // bl, blx: ARM state
constexpr std::uint32_t MAX_OPCODE_WORDS = 8;  // 3 + 4 x 7 bytes: more than GCC writes

bool read(const chain_region_t& r, std::uint32_t address, std::uint32_t& value)
{
    if (r.words == nullptr || address % 4 != 0 || address < r.start || address >= r.end) return false;
    value = r.words[(address - r.start) / 4];
    return true;
}

// A prel31 field: a signed 31-bit offset from the word's own address.
std::uint32_t prel31(std::uint32_t word, std::uint32_t at)
{
    const std::int32_t offset = static_cast<std::int32_t>(word << 1) >> 1;
    return at + static_cast<std::uint32_t>(offset);
}

// The index entry (its address) of the function holding pc: the last entry
// whose function starts at or below pc. 0 if none.
std::uint32_t find_entry(const chain_memory_t& m, std::uint32_t pc)
{
    if (m.exidx_end <= m.exidx_start || (m.exidx_end - m.exidx_start) % 8 != 0) return 0;
    std::uint32_t low = 0, high = (m.exidx_end - m.exidx_start) / 8;  // entries [low, high)
    std::uint32_t found = 0;
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        const std::uint32_t at = m.exidx_start + mid * 8;
        std::uint32_t word;
        if (!read(m.image, at, word)) return 0;
        if (prel31(word, at) <= pc) {
            found = at;
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return found;
}

// The unwind instructions of one function, a byte at a time, most
// significant first.
struct Opcodes {
    std::uint32_t words[MAX_OPCODE_WORDS];
    std::uint32_t bytes = 0;
    std::uint32_t next = 0;
    bool done() const { return next >= bytes; }
    std::uint32_t take()
    {
        if (done()) return 0xB0;  // a missing byte ends the instructions
        const std::uint32_t byte = (words[next / 4] >> (24 - 8 * (next % 4))) & 0xFF;
        ++next;
        return byte;
    }
};

// The instructions of an entry: inline (personality 0), or in the table
// under personality 0, 1 or 2, or after a personality routine's address.
bool opcodes_of(const chain_memory_t& m, std::uint32_t entry, Opcodes& ops)
{
    std::uint32_t data;
    if (!read(m.image, entry + 4, data) || data == CANT_UNWIND) return false;
    std::uint32_t at = 0, first;
    if (data & HIGH_BIT) {
        first = data;
    } else {
        at = prel31(data, entry + 4);
        if (!read(m.image, at, first)) return false;
    }
    std::uint32_t extra = 0, skip = 1;
    if (first & HIGH_BIT) {
        const std::uint32_t personality = (first >> 24) & 0x0F;
        if ((first >> 24) & 0x70) return false;
        if (personality == 0) {
            ops.words[0] = first << 8;  // three bytes of instructions
            ops.bytes = 3;
            return true;
        }
        if (personality > 2 || at == 0) return false;
        extra = (first >> 16) & 0xFF;
        ops.words[0] = first << 16;  // two bytes
        ops.bytes = 2;
    } else {
        // A personality routine's address, then a word: the count of words
        // that follow it, then three bytes.
        std::uint32_t word;
        if (!read(m.image, at + 4, word)) return false;
        extra = word >> 24;
        ops.words[0] = word << 8;
        ops.bytes = 3;
        skip = 2;
    }
    if (extra + 1 > MAX_OPCODE_WORDS) return false;
    // Pack the bytes of the words that follow after the first ones.
    Opcodes packed;
    std::uint32_t n = 0;
    auto put = [&](std::uint32_t byte) {
        packed.words[n / 4] = (n % 4 == 0 ? 0 : packed.words[n / 4]) | (byte << (24 - 8 * (n % 4)));
        ++n;
    };
    for (std::uint32_t i = 0; i < ops.bytes; ++i) put((ops.words[0] >> (24 - 8 * i)) & 0xFF);
    for (std::uint32_t w = 0; w < extra; ++w) {
        std::uint32_t word;
        if (!read(m.image, at + 4 * (skip + w), word)) return false;
        for (std::uint32_t i = 0; i < 4; ++i) put((word >> (24 - 8 * i)) & 0xFF);
    }
    packed.bytes = n;
    ops = packed;
    return true;
}

// Run one function's unwind instructions on r: the caller's registers
// (pc the return address) on success.
bool unwind_frame(const chain_memory_t& m, Opcodes& ops, std::uint32_t (&r)[16])
{
    std::uint32_t vsp = r[SP];
    bool pc_set = false;
    auto pop = [&](std::uint32_t mask) {
        for (std::uint32_t reg = 0; reg < 16; ++reg) {
            if ((mask & (1u << reg)) == 0) continue;
            std::uint32_t value;
            if (!read(m.stack, vsp, value)) return false;
            vsp += 4;
            if (reg == SP) {
                r[SP] = value;
            } else {
                r[reg] = value;
                if (reg == PC) pc_set = true;
            }
        }
        return true;
    };
    while (!ops.done()) {
        const std::uint32_t op = ops.take();
        if ((op & 0xC0) == 0x00) {
            vsp += ((op & 0x3F) << 2) + 4;
        } else if ((op & 0xC0) == 0x40) {
            vsp -= ((op & 0x3F) << 2) + 4;
        } else if ((op & 0xF0) == 0x80) {
            const std::uint32_t mask = (((op & 0x0F) << 8) | ops.take()) << 4;
            if (mask == 0) return false;  // "refuse to unwind"
            const bool pops_sp = mask & (1u << SP);
            if (!pop(mask)) return false;
            if (pops_sp) vsp = r[SP];
        } else if ((op & 0xF0) == 0x90) {
            const std::uint32_t reg = op & 0x0F;
            if (reg == SP || reg == PC) return false;  // reserved
            vsp = r[reg];
        } else if ((op & 0xF8) == 0xA0 || (op & 0xF8) == 0xA8) {
            std::uint32_t mask = ((1u << ((op & 0x07) + 1)) - 1) << 4;  // r4 to r[4 + n]
            if (op & 0x08) mask |= 1u << LR;
            if (!pop(mask)) return false;
        } else if (op == 0xB0) {
            break;  // finish
        } else if (op == 0xB1) {
            const std::uint32_t mask = ops.take();
            if (mask == 0 || (mask & 0xF0) != 0) return false;
            if (!pop(mask)) return false;
        } else if (op == 0xB2) {
            std::uint32_t value = 0, shift = 0, byte;
            do {
                byte = ops.take();
                if (shift > 21) return false;
                value |= (byte & 0x7F) << shift;
                shift += 7;
            } while (byte & 0x80);
            vsp += 0x204 + (value << 2);
        } else if (op == 0xB3 || op == 0xC8 || op == 0xC9) {
            // VFP registers: FSTMFDX (a pad word more) or VPUSH.
            const std::uint32_t count = (ops.take() & 0x0F) + 1;
            vsp += 8 * count + (op == 0xB3 ? 4 : 0);
        } else if ((op & 0xF8) == 0xB8 || (op & 0xF8) == 0xD0) {
            const std::uint32_t count = (op & 0x07) + 1;  // d8 to d[8 + n]
            vsp += 8 * count + ((op & 0xF8) == 0xB8 ? 4 : 0);
        } else {
            return false;  // iWMMXt, spare
        }
    }
    if (!pc_set) r[PC] = r[LR];
    r[SP] = vsp;
    return true;
}

bool in(const chain_region_t& r, std::uint32_t address) { return address >= r.start && address < r.end; }

}  // namespace

uint32_t lubench_call_chain(const uint32_t registers[16], const chain_memory_t* memory, uint32_t* addresses,
                            uint32_t max)
{
    if (registers == nullptr || memory == nullptr || addresses == nullptr) return 0;
    const chain_memory_t& m = *memory;
    std::uint32_t r[16];
    for (std::uint32_t i = 0; i < 16; ++i) r[i] = registers[i];
    std::uint32_t count = 0;
    std::uint32_t where = r[PC] & ~3u;  // the instruction: the first frame's own
    while (count < max && count < CALL_CHAIN_MAX && in(m.image, where)) {
        addresses[count++] = where;
        const std::uint32_t entry = find_entry(m, where);
        Opcodes ops;
        if (entry == 0 || !opcodes_of(m, entry, ops)) break;
        const std::uint32_t sp = r[SP];
        if (!unwind_frame(m, ops, r)) break;
        // The caller's frame lies above this one, on the same stack; a
        // frame that leaves the stack pointer where it was is only a leaf's,
        // the first.
        if (r[SP] < sp || (r[SP] == sp && count > 1) || !in(m.stack, r[SP] - (r[SP] == m.stack.end ? 4 : 0)))
            break;
        const std::uint32_t back = r[PC] & ~1u;
        if (back < CALL_BYTES) break;
        where = back - CALL_BYTES;
    }
    return count;
}
