// Standard input and output of firmware images on UART0: through the
// interrupt-driven rings once uart0_irq_begin was called, polled before.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One byte in: uart0_irq_getc or uart0_getc.
int32_t console_getc(void);

// One byte out: uart0_irq_putc or uart0_putc.
int32_t console_putc(uint8_t ch);

#ifdef __cplusplus
}
#endif
