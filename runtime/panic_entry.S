/*
 * panic(reason, address, value): the way into a panic report (runtime/panic.h).
 * The program's stack may be what failed, so the report runs on a stack of
 * its own, with IRQ and FIQ masked, in whatever mode the caller was in. The
 * arguments pass through in r0-r2 untouched; the caller's registers that
 * its call chain needs are kept in panic_registers.
 */
    .syntax unified
    .arm

    .equ PSR_I, 1 << 7
    .equ PSR_F, 1 << 6
    .equ PANIC_STACK_BYTES, 1024
    .equ PANIC_DIVIDE_BY_ZERO, 5           /* runtime/panic.h */
    .equ ARM_INSTRUCTION_BYTES, 4

    .text
    .global panic
    .type panic, %function
panic:
    ldr     ip, =panic_registers + 4 * 4   /* the caller's r4-r11, sp and lr, for the call chain */
    stmia   ip, {r4-r11}
    str     sp, [ip, #(13 - 4) * 4]
    str     lr, [ip, #(14 - 4) * 4]
    mrs     ip, cpsr
    orr     ip, ip, #(PSR_I | PSR_F)
    msr     cpsr_c, ip
    ldr     sp, =panic_stack_top
    b       report_panic                   /* never returns */
    .size panic, . - panic
    .ltorg

/* libgcc's division routines branch to these on a zero divisor, the 32-bit
 * ones (__aeabi_idiv, __aeabi_uidiv and their divmod forms) to
 * __aeabi_idiv0, the 64-bit ones (__aeabi_ldivmod, __aeabi_uldivmod) to
 * __aeabi_ldiv0, before saving anything: lr is still the return address
 * into the division's caller, and lr - 4 its call. Returning would hand the
 * caller a made-up quotient. */
    .global __aeabi_idiv0
    .type __aeabi_idiv0, %function
    .global __aeabi_ldiv0
    .type __aeabi_ldiv0, %function
__aeabi_idiv0:
__aeabi_ldiv0:
    mov     r0, #PANIC_DIVIDE_BY_ZERO
    sub     r1, lr, #ARM_INSTRUCTION_BYTES
    mov     r2, #0
    b       panic
    .size __aeabi_idiv0, . - __aeabi_idiv0
    .size __aeabi_ldiv0, . - __aeabi_ldiv0

    .bss
    .balign 4
    .global panic_registers
panic_registers:
    .space  16 * 4
    .balign 8
panic_stack:
    .space  PANIC_STACK_BYTES
panic_stack_top:
