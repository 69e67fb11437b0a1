/*
 * Reset entry of firmware images built with lubench_add_firmware.
 *
 * The board's firmware loads the image at 0x8000 and jumps to its first byte
 * with the MMU and caches off. _start installs the exception vectors first,
 * so that any fault from then on is reported over UART0 instead of running
 * into whatever address 0 holds; then it prepares the whole runtime before
 * the program's main runs.
 */
    .syntax unified
    .arm
    .arch armv6k                        /* clrex; the ARM1176 runs it, and the rest is ARMv4T's */

    .equ PSR_SVC_IRQ_FIQ_MASKED, 0xD3  /* mode 10011 Supervisor, T 0, F 1, I 1, flags 0 */
    .equ PSR_I, 1 << 7
    .equ PSR_F, 1 << 6
    .equ PSR_MODE, 0x1F
    .equ PSR_MODE_USR, 0x10
    .equ PSR_MODE_SYS, 0x1F             /* User's registers, reached from a privileged mode */
    .equ STACK_TOP, 0x06400000          /* 100 MiB: the program's full-descending stack */
    .equ PSR_T, 1 << 5                  /* Thumb state */
    .equ SCTLR_A, 1 << 1                /* alignment fault checking */
    .equ SCTLR_V, 1 << 13               /* high vectors at 0xFFFF0000 */
    .equ SCTLR_U, 1 << 22               /* ARMv6 unaligned loads and stores */
    .equ FAULT_STACK_BYTES, 1024

/* Vector numbers, as lubench_report_fault (startup/firmware.h) names them. */
    .equ VECTOR_UNDEFINED, 1
    .equ VECTOR_SWI, 2
    .equ VECTOR_PREFETCH_ABORT, 3
    .equ VECTOR_DATA_ABORT, 4
    .equ VECTOR_IRQ, 6
    .equ VECTOR_FIQ, 7

/* _start: Supervisor mode with IRQ and FIQ masked, the stack, the vectors;
 * then lubench_firmware_init (startup/firmware_init.cpp: the board and the
 * processor), the IRQ and FIQ stacks, the C++ constructors (picolibc walks the tables the linker
 * script bounds), and main.
 * main(int argc, char** argv) gets argc 0 and argv {nullptr}.
 * A return from main is exit(status): atexit functions and static
 * destructors run, last constructed first, then the destructor table
 * (picolibc's exit), and _exit (runtime/exit.cpp) drains UART0, hands the status to an
 * emulator run, and halts (WFI). */
    .section .text.boot, "ax", %progbits
    .global _start
    .type _start, %function
_start:
    msr     cpsr_fc, #PSR_SVC_IRQ_FIQ_MASKED
    mov     sp, #STACK_TOP
    /* SCTLR: low vectors, at VBAR. Code built for the ARM1176 loads and
     * stores words at any address (GCC emits ldr from p + 1 for a memcpy of
     * 4 bytes): with U set and A clear the core does the unaligned access;
     * with both clear it would return a rotated word. */
    mrc     p15, 0, r0, c1, c0, 0
    bic     r0, r0, #SCTLR_V
    bic     r0, r0, #SCTLR_A
    orr     r0, r0, #SCTLR_U
    mcr     p15, 0, r0, c1, c0, 0
    ldr     r0, =exception_vectors
    mcr     p15, 0, r0, c12, c0, 0         /* VBAR (ARM1176 Security Extensions) */
    bl      lubench_firmware_init
    /* The thread pointer, for thread-local data such as errno: picolibc's
     * own code reads it through __aeabi_read_tp (its __tls), code built for
     * the ARM1176 from TPIDRURO; both get the block the memory map lays out
     * in place. */
    ldr     r0, =__tls_base
    bl      _set_tls
    ldr     r0, =__tls
    ldr     r0, [r0]
    mcr     p15, 0, r0, c13, c0, 3         /* TPIDRURO */
    bl      lubench_interrupt_stacks_init  /* IRQ and FIQ masked until a handler is attached */
    bl      __libc_init_array              /* constructors, in the tables' order */
    mov     r0, #0                         /* argc: no command line */
    ldr     r1, =no_arguments              /* argv: argv[argc] is a null pointer */
    bl      main
    bl      exit                           /* r0: main's result */
    .size _start, . - _start
    .ltorg

/* The vectors and the fault entries go with the fault report's code, first
 * among it (startup/firmware.ld): below everything but _start, where a
 * runaway stack with the MMU off reaches last. */
    .section .text.fault_report, "ax", %progbits

/* The table VBAR points at: one branch per exception. Reset never comes
 * through VBAR, and vector 5 is reserved; both spin. */
    .balign 32                             /* VBAR holds address bits 31-5 */
exception_vectors:
    b       .
    b       undefined_entry
    b       swi_entry
    b       prefetch_abort_entry
    b       data_abort_entry
    b       .
    b       lubench_irq_vector             /* startup/interrupt_vectors.S */
    b       lubench_fiq_vector

/* Aborts and undefined instructions keep the interrupted mode's link
 * register and stack pointer (lubench_fault_link_register, lubench_fault_stack_pointer):
 * after a call through a bad pointer lr is the return address, just after
 * the call, and sp tells a stack that ran into the guard from a stray
 * pointer into it, or, with the MMU off, a stack that ran past its limit.
 * That mode's banked registers are read by switching to it for two
 * instructions, interrupts masked; the way back is held in r3, which no
 * mode banks. */
    .macro save_interrupted_lr_sp
    mrs     r0, spsr
    mrs     r3, cpsr
    and     r0, r0, #PSR_MODE
    cmp     r0, #PSR_MODE_USR
    moveq   r0, #PSR_MODE_SYS
    orr     r0, r0, #(PSR_I | PSR_F)
    msr     cpsr_c, r0
    mov     r1, lr
    mov     r2, sp
    msr     cpsr_c, r3
    ldr     r0, =lubench_fault_link_register
    str     r1, [r0]
    ldr     r0, =lubench_fault_stack_pointer
    str     r2, [r0]
    .endm

/* Each entry finds the instruction concerned from the mode's link register:
 * the undefined or aborted instruction, the SWI itself, or for IRQ and FIQ
 * the instruction that was interrupted. Aborts add their fault address and
 * status registers. An undefined instruction or an SWI may come from Thumb
 * code (a user's .S file), whose instructions are 2 bytes long: SPSR.T
 * tells. Aborts and interrupts leave lr at the same distance in both states.
 * The report never returns, so r0-r3 are free; r8-r12 are not, as FIQ mode
 * banks them. */
undefined_entry:
    b       lubench_vfp_bounce_entry       /* vfp.S: returns from a VFP bounce it completes */
    .global lubench_undefined_report
lubench_undefined_report:
    save_interrupted_lr_sp
    mov     r0, #VECTOR_UNDEFINED
    mrs     r1, spsr
    tst     r1, #PSR_T
    subeq   r1, lr, #4
    subne   r1, lr, #2
    b       fault

/* svc 0x123456 in ARM state is the semihosting call that ends a run
 * (runtime/exit.cpp). Under QEMU with semihosting on it never arrives here;
 * on a board, or without semihosting, it returns to its caller, which
 * halts. Only r0, which that call hands over for a result, is used to
 * compare the SWI's 24-bit number, in three immediate steps. A Thumb SWI
 * carries an 8-bit number in a halfword, and ends no run. */
swi_entry:
    mrs     r0, spsr
    tst     r0, #PSR_T
    bne     thumb_swi
    ldr     r0, [lr, #-4]
    bic     r0, r0, #0xFF000000
    eor     r0, r0, #0x00120000
    eor     r0, r0, #0x00003400
    eors    r0, r0, #0x00000056
    bne     unexpected_swi
    clrex                                  /* as every exception return (interrupt_vectors.S) */
    movs    pc, lr                         /* back, SPSR to CPSR */
unexpected_swi:
    mov     r0, #VECTOR_SWI
    sub     r1, lr, #4
    b       fault
thumb_swi:
    mov     r0, #VECTOR_SWI
    sub     r1, lr, #2
    b       fault


prefetch_abort_entry:
    save_interrupted_lr_sp
    mov     r0, #VECTOR_PREFETCH_ABORT
    sub     r1, lr, #4
    mrc     p15, 0, r2, c6, c0, 2          /* IFAR */
    mrc     p15, 0, r3, c5, c0, 1          /* IFSR */
    b       fault

data_abort_entry:
    save_interrupted_lr_sp
    mov     r0, #VECTOR_DATA_ABORT
    sub     r1, lr, #8
    mrc     p15, 0, r2, c6, c0, 0          /* DFAR */
    mrc     p15, 0, r3, c5, c0, 0          /* DFSR */
    b       fault

/* An FIQ with no handler attached (lubench_fiq_vector). An IRQ with none is
 * reported by lubench_irq_dispatch, which names the source. */
    .global lubench_fiq_entry
lubench_fiq_entry:
    mov     r0, #VECTOR_FIQ
    sub     r1, lr, #4

/* Mask both interrupts (an FIQ may still be open), take the fault stack,
 * whatever the mode and whatever became of the program's stack, and report.
 * lubench_report_fault never returns. */
fault:
    ldr     sp, =lubench_fault_registers + 13 * 4 /* r4-r12 as interrupted, for the chain */
    stmdb   sp, {r4-r12}
    mrs     ip, cpsr
    orr     ip, ip, #(PSR_I | PSR_F)
    msr     cpsr_c, ip
    ldr     sp, =fault_stack_top
    bl      lubench_report_fault
    .ltorg

    .bss
    .balign 4
    .global lubench_fault_link_register
lubench_fault_link_register:
    .space  4
    .global lubench_fault_stack_pointer
lubench_fault_stack_pointer:
    .space  4
    .global lubench_fault_registers
lubench_fault_registers:
    .space  16 * 4
no_arguments:
    .space  4
    .balign 8
fault_stack:
    .space  FAULT_STACK_BYTES
fault_stack_top:
