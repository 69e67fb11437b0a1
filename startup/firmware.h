// Start-up of firmware images built with lubench_add_firmware: the hooks of
// the constructor tables and the report of a processor exception.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Exception vectors by their number in the ARM vector table; lubench_report_fault
// takes these (reset and the reserved vector 5 are never reported).
enum {
    VECTOR_UNDEFINED = 1,
    VECTOR_SWI = 2,
    VECTOR_PREFETCH_ABORT = 3,
    VECTOR_DATA_ABORT = 4,
    VECTOR_IRQ = 6,
    VECTOR_FIQ = 7,
};

// The board and the processor as main expects them: lubench_firmware_bringup, the
// VFP unit, the instruction cache, then the MMU with the data cache and
// branch prediction (startup/mmu.h). Called by _start before the
// constructors.
void lubench_firmware_init(void);

// Clear the zero-initialised data, set up the timer and the GPIO block, ask
// the VideoCore for the board (board_init), light the model's status LED
// (no pin is driven on an unknown model) and open UART0 at 115200 baud from
// the reported UART clock; one warning line over UART0 when the VideoCore
// did not report every value. Integer instructions only.
void lubench_firmware_bringup(void);

// Empty: the hooks the C library's __libc_init_array and __libc_fini_array call
// around the constructor and destructor tables (see init_fini.cpp).
void _init(void);
void _fini(void);

// The link register of the mode a prefetch abort interrupted, kept by the
// vector: after a call through a null pointer, the return address just
// after the call.
extern uint32_t lubench_fault_link_register;

// The stack pointer of the mode an abort interrupted, kept by the vector:
// it tells a stack that ran into the guard from a stray pointer into it.
extern uint32_t lubench_fault_stack_pointer;

// r0-r15 of the code an abort or undefined instruction interrupted, for its
// call chain: r4-r12 as the vector found them (not the FIQ mode's own
// r8-r12); lubench_report_fault adds sp, lr and pc.
extern uint32_t lubench_fault_registers[16];

// Send one line over UART0 naming the exception (an alignment fault as
// "unaligned access"; with the MMU on, what the abort hit:
// lubench_memory_fault_name) and the address of the instruction
// concerned (for aborts also the fault address and status: IFAR/IFSR,
// DFAR/DFSR); once it has left, end an emulator run with EXIT_FAULT, else
// halt (drivers/fatal.h). Polls the UART's registers
// directly, with integer instructions only: it works in any mode, inside any
// driver call, before enable_fpu. Called by the vectors with IRQ and FIQ
// masked, on a stack of its own.
void lubench_report_fault(uint32_t vector, uint32_t address, uint32_t fault_address, uint32_t fault_status)
    __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
