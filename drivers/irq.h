// Interrupt handlers for firmware images: the BCM2835's interrupt controller
// dispatched to C or C++ functions, critical sections, and one source on FIQ.
//
// The start-up installs the IRQ and FIQ vectors and their stacks before main
// (startup/interrupt_vectors.S); IRQ stays masked on the core until the
// first irq_attach (or alarm, or uart0_irq_begin) unmasks it. A handler runs
// in IRQ mode with IRQ masked, on the 8 KiB IRQ stack; the entry saves every
// register a C function may clobber, the VFP registers d0-d7 and FPSCR
// included, so a handler may use double, snprintf and the alarm functions.
// It must clear its source's condition in the peripheral, or it runs again.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sources, numbered as the BCM2835 manual numbers them: 0-63 the GPU's
// (pending 1 and 2), 64-71 the ARM's basic sources.
enum {
    IRQ_SYSTEM_TIMER_1 = 1,   // system timer compare 1: the alarms (drivers/alarm.h)
    IRQ_SYSTEM_TIMER_3 = 3,   // compare 3: free for users
    IRQ_GPIO_GROUP_0 = 49,    // GPIO events on pins 0-27 (gpio_on_edge)
    IRQ_GPIO_GROUP_1 = 50,    // pins 28-45
    IRQ_GPIO_GROUP_2 = 51,    // pins 46-53
    IRQ_UART0 = 57,           // PL011 (uart0_irq_begin)
    IRQ_ARM_TIMER = 64,       // basic bit 0
    IRQ_ARM_MAILBOX = 65,     // basic bit 1: a mailbox reply waits
    IRQ_SOURCES = 72,         // sources are 0 to IRQ_SOURCES - 1
};

// Errors: no register is touched when one is returned.
enum {
    IRQ_ERROR_ARGUMENT = -1,  // source out of range, or a null handler
    IRQ_ERROR_BUSY = -2,      // irq_attach: the source is routed to FIQ
    IRQ_ERROR_NOT_ATTACHED = -3,
};

typedef void (*irq_handler_t)(void* context);

// Run handler(context) whenever source is pending, and enable the source.
// Attaching again replaces the handler. The first successful attach
// unmasks IRQ on the core: at once, or, inside critical sections, when the
// outermost one ends (its irq_restore), so that a caller's section holds
// to its end. 0, or a negative error.
int32_t irq_attach(uint32_t source, irq_handler_t handler, void* context);

// Disable the source and forget its handler. 0, or a negative error.
int32_t irq_detach(uint32_t source);

// Critical sections: mask IRQ and FIQ and return the former state, which
// irq_restore puts back. They nest; each irq_save needs its irq_restore.
uint32_t irq_save(void);
void irq_restore(uint32_t state);

// Wait for an interrupt inside a critical section (state: irq_save's
// result), then let what is pending run: the core sleeps in WFI, which
// wakes on a pending source even with IRQ masked; if state unmasks IRQ the
// vector takes it during a moment with the masks of state, else the
// dispatcher runs here. Checking a condition and then waiting, both inside
// the section, loses no wake-up.
void irq_wait(uint32_t state);

// Route source (0-71) to FIQ with handler, which runs in FIQ mode with IRQ
// and FIQ masked and the same registers saved as for IRQ; the source's IRQ
// is disabled, as a source both routed to FIQ and enabled as IRQ raises
// both. One source at a time: attaching again moves FIQ to the new source.
// An FIQ interrupts IRQ handlers too, anywhere: the handler may call only
// what holds against that, irq_queue's push (its queue's one producer),
// irq_save and irq_restore, fiq_detach, get_systime, digitalRead and
// digitalWrite, and its own registers. The calls whose state IRQ handlers
// change with only IRQ masked (irq_attach, irq_detach, irq_wait,
// fiq_attach, the alarms and sleeps, uart0_irq_begin, _getc, _putc and
// _available, gpio_on_edge) end the run with a PANIC in FIQ mode.
// Unmasks FIQ on the core (at the end of the outermost critical section,
// as irq_attach does IRQ). A source above 71 is refused (the controller's
// FIQ source field goes further, to sources with no meaning).
int32_t fiq_attach(uint32_t source, void (*handler)(void));

// FIQ off, its handler forgotten. 0, or IRQ_ERROR_NOT_ATTACHED.
int32_t fiq_detach(void);

// The dispatcher, called by the IRQ vector with the address of the
// interrupted instruction: runs every pending, attached source's handler
// once (bank by bank, the highest source of a bank first). A pending source with no handler is disabled and reported as a
// FAULT line naming it.
void lubench_irq_dispatch(uint32_t interrupted);

// An IRQ whose source has no handler (lubench_irq_dispatch, which has disabled
// it): a FAULT line at the interrupted instruction naming the source, for
// example
//   FAULT: unexpected IRQ at 0x0000a1b4, source 1 (system timer 1)
// then the end of the run or the halt (drivers/fatal.h).
void lubench_report_unattached_irq(uint32_t address, uint32_t source) __attribute__((noreturn));

// A call that an FIQ handler may not make (see fiq_attach), made in FIQ
// mode: a PANIC line naming it, at the call, for example
//   PANIC: alarm_in called in FIQ mode at 0x0000a1b4, in an interrupt handler
// then the end of the run or the halt (drivers/fatal.h).
void lubench_report_call_in_fiq(uint32_t address, const char* call) __attribute__((noreturn));

// The FIQ handler of fiq_attach, null while none; read by the FIQ vector.
extern void (*volatile lubench_fiq_handler)(void);

#ifdef __cplusplus
}
#endif
