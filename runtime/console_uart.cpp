// The console's bytes: UART0 polled, or its rings once uart0_irq_begin was
// called. Line input (runtime/line_input.cpp) and the streams
// (runtime/console.cpp) reach UART0 through these alone.
#include <stdint.h>

#include "drivers/serial.h"
#include "runtime/console.h"
#include "runtime/syscalls.h"

int32_t lubench_console_getc(void) { return uart0_irq_active() ? uart0_irq_getc() : uart0_getc(); }

void (*volatile lubench_console_mirror)(char ch);

int32_t lubench_console_putc(uint8_t ch)
{
    const int32_t sent = uart0_irq_active() ? uart0_irq_putc(ch) : uart0_putc(ch);
    if (void (*mirror)(char) = lubench_console_mirror) mirror(static_cast<char>(ch));
    return sent;
}

// Replaces the weak, polled _write of runtime/syscalls.cpp, which the
// benchmark's images keep: bytes unchanged, the count handed over, -1 if none
// of a positive count went.
extern "C" int _write(int, const char* buffer, int count)
{
    if (count <= 0) return count;
    int sent = 0;
    while (sent < count && lubench_console_putc(static_cast<uint8_t>(buffer[sent])) == 1) ++sent;
    return sent > 0 ? sent : -1;
}
