/*
 * lubench_panic(reason, address, value): the way into a panic report (runtime/panic.h).
 * The program's stack may be what failed, so the report runs on a stack of
 * its own, with IRQ and FIQ masked, in whatever mode the caller was in. The
 * arguments pass through in r0-r2 untouched; the caller's registers that
 * its call chain needs are kept in lubench_panic_registers.
 */
    .syntax unified
    .arm

    .equ PSR_I, 1 << 7
    .equ PSR_F, 1 << 6
    .equ PANIC_STACK_BYTES, 1024
    .equ PANIC_DIVIDE_BY_ZERO, 5           /* runtime/panic.h */
    .equ ARM_INSTRUCTION_BYTES, 4

    .text
    .global lubench_panic
    .type lubench_panic, %function
lubench_panic:
    ldr     ip, =lubench_panic_registers + 4 * 4 /* the caller's r4-r11, sp, lr */
    stmia   ip, {r4-r11}
    str     sp, [ip, #(13 - 4) * 4]
    str     lr, [ip, #(14 - 4) * 4]
    mrs     ip, cpsr
    orr     ip, ip, #(PSR_I | PSR_F)
    msr     cpsr_c, ip
    ldr     sp, =lubench_panic_stack_top
    b       lubench_report_panic           /* never returns */
    .size lubench_panic, . - lubench_panic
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
    b       lubench_panic
    .size __aeabi_idiv0, . - __aeabi_idiv0
    .size __aeabi_ldiv0, . - __aeabi_ldiv0

/* Every throw passes here: the link wraps __cxa_throw, so that its call is
 * kept for the PANIC line of an exception no handler catches. In an image
 * with a unit built with exceptions (lubench_image_catches, set by
 * runtime/throw_or_abort.h, which also brings in the library's __cxa_throw)
 * the throw goes on by a branch, not a call, so that the unwinder sees the
 * thrower's frame next and none of ours. Elsewhere nothing could catch it:
 * it is reported at once (lubench_uncaught_at_throw, panic.cpp), and the library's
 * __cxa_throw, referred to weakly, need not be linked. A wrapper that
 * throws for its caller (vector::at's below) sets the site beforehand. */
    .weak   lubench_image_catches
    .weak   __real___cxa_throw
    .global __wrap___cxa_throw
    .type __wrap___cxa_throw, %function
__wrap___cxa_throw:
    ldr     ip, =lubench_throw_site
    ldr     r3, [ip, #4]                   /* a site set beforehand */
    cmp     r3, #0
    subeq   r3, lr, #ARM_INSTRUCTION_BYTES
    str     r3, [ip]
    mov     r3, #0
    str     r3, [ip, #4]
    ldr     ip, =lubench_image_catches
    cmp     ip, #0
    ldrne   ip, =__real___cxa_throw
    bxne    ip
    b       lubench_uncaught_at_throw      /* (object, type): never returns */
    .size __wrap___cxa_throw, . - __wrap___cxa_throw
    .ltorg

/* std::vector::at and the like call std::__throw_out_of_range_fmt with a
 * format (%zu for the index and the size), which the C++ library, built
 * without its verbose messages, throws unformatted. The link wraps that
 * call: lubench_format_out_of_range (panic.cpp) formats the message, seeing the
 * arguments as they came (registers and stack untouched: lr is kept in
 * memory meanwhile), and the library's function throws the text, entered
 * by a branch as if from the caller, whose call is the throw's site. It is
 * referred to weakly: it comes with the library's other throws (those of
 * every container that allocates), about 30 KiB that an image with
 * exceptions but no such throw does not need. Without it, or without a
 * unit built with exceptions, the exception is reported at once. */
    .weak   __real__ZSt24__throw_out_of_range_fmtPKcz
    .global __wrap__ZSt24__throw_out_of_range_fmtPKcz
    .type __wrap__ZSt24__throw_out_of_range_fmtPKcz, %function
__wrap__ZSt24__throw_out_of_range_fmtPKcz:
    ldr     ip, =out_of_range_return
    str     lr, [ip]
    bl      lubench_format_out_of_range    /* (format, ...): the text */
    ldr     ip, =out_of_range_return
    ldr     lr, [ip]
    sub     r1, lr, #ARM_INSTRUCTION_BYTES
    ldr     ip, =lubench_throw_site
    str     r1, [ip, #4]
    ldr     ip, =lubench_image_catches
    cmp     ip, #0
    ldrne   ip, =__real__ZSt24__throw_out_of_range_fmtPKcz
    cmpne   ip, #0
    bxne    ip                             /* the text as its format: thrown as it is */
    b       lubench_uncaught_out_of_range  /* (text, site): never returns */
    .size __wrap__ZSt24__throw_out_of_range_fmtPKcz, . - __wrap__ZSt24__throw_out_of_range_fmtPKcz
    .ltorg

    .bss
/* lubench_throw_site: the last throw's call, then the site a wrapper set
 * for the next (0: none). */
    .balign 4
    .global lubench_throw_site
lubench_throw_site:
    .space  8
out_of_range_return:
    .space  4

    .balign 4
    .global lubench_panic_registers
lubench_panic_registers:
    .space  16 * 4
    .balign 8
panic_stack:
    .space  PANIC_STACK_BYTES
lubench_panic_stack_top:
