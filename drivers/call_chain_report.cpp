// The call chain after a FAULT or PANIC line (drivers/fatal.h): the unwinder
// (drivers/call_chain.h) over the image's read-only part, where the code and
// the unwind tables lie, and the one stack the stack pointer is on.
#include <stdint.h>

#include "drivers/call_chain.h"
#include "drivers/fatal.h"

extern "C" {
// firmware.ld
extern const char _start[], __ro_end[], __stack_limit[], __stack_top[];
extern const char __exidx_start[], __exidx_end[];
// The handlers' stacks (startup/interrupt_vectors.S)
extern const char __irq_stack_limit[], __irq_stack_top[], __fiq_stack_limit[], __fiq_stack_top[];
}

namespace {

constexpr char CHAIN_LINE[] FAULT_REPORT_TEXT = "  #";
constexpr char LINE_FEED = '\n';

uint32_t address_of(const char* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

chain_region_t region(const char* start, const char* end)
{
    return {address_of(start), address_of(end), reinterpret_cast<const uint32_t*>(start)};
}

}  // namespace

void lubench_fatal_line_end_with_chain(int status, const uint32_t registers[16])
{
    lubench_report_put(LINE_FEED);
    chain_memory_t memory{};
    memory.image = region(_start, __ro_end);
    memory.exidx_start = address_of(__exidx_start);
    memory.exidx_end = address_of(__exidx_end);
    const chain_region_t stacks[] = {
        region(__stack_limit, __stack_top),
        region(__irq_stack_limit, __irq_stack_top),
        region(__fiq_stack_limit, __fiq_stack_top),
    };
    const uint32_t sp = registers[13];
    for (const chain_region_t& s : stacks)
        if (sp >= s.start && sp <= s.end) memory.stack = s;
    uint32_t addresses[CALL_CHAIN_MAX];
    const uint32_t count = lubench_call_chain(registers, &memory, addresses, CALL_CHAIN_MAX);
    for (uint32_t i = 0; i < count; ++i) {
        lubench_report_text(CHAIN_LINE);
        lubench_report_decimal(i);
        lubench_report_put(' ');
        lubench_report_hex(addresses[i]);
        lubench_report_put(LINE_FEED);
    }
    lubench_report_flush();
    lubench_end_emulator_run(status);
}
