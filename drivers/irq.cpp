// IRQ dispatch over the BCM2835 interrupt controller: three banks of
// sources (pending 1, pending 2, and the ARM's basic sources), one handler
// per source.
#include "drivers/irq.h"

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/core.h"
#include "drivers/fiq_refusal.h"
#include "drivers/mmio.h"

namespace {

namespace reg = bcm2835::irq;

constexpr std::uint32_t BANKS = 3;
constexpr mmio::Address PENDING[BANKS] = {reg::PENDING_1, reg::PENDING_2, reg::BASIC_PENDING};
constexpr mmio::Address ENABLE[BANKS] = {reg::ENABLE_IRQS_1, reg::ENABLE_IRQS_2, reg::ENABLE_BASIC};
constexpr mmio::Address DISABLE[BANKS] = {reg::DISABLE_IRQS_1, reg::DISABLE_IRQS_2, reg::DISABLE_BASIC};
// The basic pending register's bits above 7 repeat GPU sources (bits 8 and
// 9 summarise pending 1 and 2, bits 10-20 are shortcuts): only 7-0 are its own.
constexpr std::uint32_t OWN_BITS[BANKS] = {~0u, ~0u, reg::BASIC_ARM_SOURCES};
static_assert(reg::SOURCES == IRQ_SOURCES && BANKS * reg::SOURCES_PER_BANK >= IRQ_SOURCES);
static_assert(reg::SYSTEM_TIMER_MATCH_1 == IRQ_SYSTEM_TIMER_1 && reg::UART0 == IRQ_UART0 &&
              reg::GPIO_GROUP_0 == IRQ_GPIO_GROUP_0 && reg::GPIO_GROUP_1 == IRQ_GPIO_GROUP_1 &&
              reg::GPIO_GROUP_2 == IRQ_GPIO_GROUP_2);

struct Handler {
    irq_handler_t function;
    void* context;
};

// By slot: a bank's sources from its bit 31 down, so that the dispatcher
// indexes the table with the count of leading zeros (CLZ, one instruction).
Handler handlers[BANKS * reg::SOURCES_PER_BANK];
std::uint32_t attached[BANKS];
bool core_unmasked;
// Critical sections open (irq_save not yet matched by irq_restore), and the
// masks (PSR_I, PSR_F) an attach has asked to clear: the end of the
// outermost section clears them, so that an attach inside a caller's
// section leaves that section masked to its end. Both change only with IRQ
// and FIQ masked.
std::uint32_t sections_open;
std::uint32_t unmask_at_end;
constexpr std::uint32_t NO_FIQ = ~0u;
std::uint32_t fiq_source = NO_FIQ;

constexpr std::uint32_t bank_of(std::uint32_t source) { return source / reg::SOURCES_PER_BANK; }
constexpr std::uint32_t bit_of(std::uint32_t source) { return 1u << (source % reg::SOURCES_PER_BANK); }

constexpr std::uint32_t TOP_BIT = 1u << (reg::SOURCES_PER_BANK - 1);
constexpr std::uint32_t slot_of(std::uint32_t source)
{
    return bank_of(source) * reg::SOURCES_PER_BANK + (reg::SOURCES_PER_BANK - 1 - source % reg::SOURCES_PER_BANK);
}
static_assert(slot_of(0) == 31 && slot_of(31) == 0 && slot_of(57) == 38 && slot_of(64) == 95);

// Run the handler of every attached source pending in one bank, highest
// first; true if there was one. attached[] holds only sources that exist,
// so the basic bank's summary and shortcut bits (8 and up) drop out here.
// A handler may detach another source, or route it to FIQ, that is still
// due in this pass: attached[] is read again after each, so an emptied slot
// is never called.
[[gnu::always_inline]] inline bool serve_bank(mmio::Address pending, std::uint32_t bank)
{
    std::uint32_t due = mmio::read(pending) & attached[bank];
    if (due == 0) return false;
    do {
        const std::uint32_t n = static_cast<std::uint32_t>(__builtin_clz(due));
        due &= ~(TOP_BIT >> n);
        const Handler& h = handlers[bank * reg::SOURCES_PER_BANK + n];
        h.function(h.context);
        due &= attached[bank];
    } while (due != 0);
    return true;
}

// The lowest set bit's number (bits is not 0).
inline std::uint32_t lowest_bit(std::uint32_t bits) { return static_cast<std::uint32_t>(__builtin_ctz(bits)); }

}  // namespace

void (*volatile lubench_fiq_handler)(void);

int32_t irq_attach(uint32_t source, irq_handler_t handler, void* context)
{
    refuse_in_fiq("irq_attach", __builtin_return_address(0));
    if (source >= IRQ_SOURCES || handler == nullptr) return IRQ_ERROR_ARGUMENT;
    if (source == fiq_source) return IRQ_ERROR_BUSY;
    const std::uint32_t state = irq_save();
    handlers[slot_of(source)] = {handler, context};
    attached[bank_of(source)] |= bit_of(source);
    mmio::write(ENABLE[bank_of(source)], bit_of(source));
    if (!core_unmasked) {
        core_unmasked = true;
        unmask_at_end |= core::PSR_I;
    }
    irq_restore(state);
    return 0;
}

int32_t irq_detach(uint32_t source)
{
    refuse_in_fiq("irq_detach", __builtin_return_address(0));
    if (source >= IRQ_SOURCES) return IRQ_ERROR_ARGUMENT;
    if ((attached[bank_of(source)] & bit_of(source)) == 0) return IRQ_ERROR_NOT_ATTACHED;
    const std::uint32_t state = irq_save();
    mmio::write(DISABLE[bank_of(source)], bit_of(source));
    attached[bank_of(source)] &= ~bit_of(source);
    handlers[slot_of(source)] = {};
    irq_restore(state);
    return 0;
}

uint32_t irq_save(void)
{
    const std::uint32_t psr = core::cpsr();
    core::set_cpsr_masks(psr | core::PSR_I | core::PSR_F);
    ++sections_open;
    return psr & (core::PSR_I | core::PSR_F);
}

void irq_restore(uint32_t state)
{
    // An interrupt handler's own sections end inside it: what an attach
    // there unmasks waits for the end of one of main's.
    if (sections_open != 0 && --sections_open == 0 && unmask_at_end != 0 &&
        !core::in_interrupt_mode(core::cpsr())) {
        state &= ~unmask_at_end;
        unmask_at_end = 0;
    }
    core::set_cpsr_masks(state);
}

void irq_wait(uint32_t state)
{
    refuse_in_fiq("irq_wait", __builtin_return_address(0));
    core::wfi();
    if ((state & core::PSR_I) == 0) {
        irq_restore(state);
        irq_save();
    } else {
        lubench_irq_dispatch(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))));
    }
}

int32_t fiq_attach(uint32_t source, void (*handler)(void))
{
    refuse_in_fiq("fiq_attach", __builtin_return_address(0));
    if (source >= IRQ_SOURCES || handler == nullptr) return IRQ_ERROR_ARGUMENT;
    const std::uint32_t state = irq_save();
    // Never an IRQ and an FIQ for one event: the IRQ enable goes first.
    if ((attached[bank_of(source)] & bit_of(source)) != 0) {
        attached[bank_of(source)] &= ~bit_of(source);
        handlers[slot_of(source)] = {};
    }
    mmio::write(DISABLE[bank_of(source)], bit_of(source));
    lubench_fiq_handler = handler;
    fiq_source = source;
    mmio::write(reg::FIQ_CONTROL, reg::FIQ_ENABLE | source);
    unmask_at_end |= core::PSR_F;
    irq_restore(state);
    return 0;
}

int32_t fiq_detach(void)
{
    if (fiq_source == NO_FIQ) return IRQ_ERROR_NOT_ATTACHED;
    const std::uint32_t state = irq_save();
    mmio::write(reg::FIQ_CONTROL, 0);
    fiq_source = NO_FIQ;
    lubench_fiq_handler = nullptr;
    irq_restore(state);
    return 0;
}

// The slow path of lubench_irq_dispatch: nothing attached was pending.
[[gnu::noinline]] static void report_stray(std::uint32_t interrupted)
{
    // Raised, yet no attached source was pending: a source enabled without
    // a handler. It is disabled, so that neither it nor a halt's WFI loop
    // spins, and reported. A source pending but not raising anything (the
    // controller may show some whether enabled or not) is left alone while
    // an attached one was served.
    for (std::uint32_t bank = 0; bank < BANKS; ++bank) {
        const std::uint32_t stray = mmio::read(PENDING[bank]) & OWN_BITS[bank] & ~attached[bank];
        if (stray == 0) continue;
        const std::uint32_t source = bank * reg::SOURCES_PER_BANK + lowest_bit(stray);
        mmio::write(DISABLE[bank], bit_of(source));
        lubench_report_unattached_irq(interrupted, source);
    }
    // Nothing pending at all: the source went quiet before it was read.
}

void lubench_irq_dispatch(uint32_t interrupted)
{
    // Bank by bank, written out: this is the path from the vector to a
    // handler, and every instruction on it counts.
    const bool served = serve_bank(reg::PENDING_1, 0) | serve_bank(reg::PENDING_2, 1) |
                        serve_bank(reg::BASIC_PENDING, 2);
    if (!served) report_stray(interrupted);
}
