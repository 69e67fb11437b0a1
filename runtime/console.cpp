// The console system calls of firmware images. They replace the weak
// _write of runtime/syscalls.cpp, which stays polled for the benchmark's
// images; _read is runtime/line_input.cpp, over console_getc.
#include "runtime/console.h"

#include <stdint.h>

#include "drivers/serial.h"

int32_t console_getc(void) { return uart0_irq_active() ? uart0_irq_getc() : uart0_getc(); }

int32_t console_putc(uint8_t ch) { return uart0_irq_active() ? uart0_irq_putc(ch) : uart0_putc(ch); }

// As runtime/syscalls.cpp's: bytes unchanged, the count handed over, -1 if
// none of a positive count went.
extern "C" int _write(int, const char* buffer, int count)
{
    if (count <= 0) return count;
    int sent = 0;
    while (sent < count && console_putc(static_cast<uint8_t>(buffer[sent])) == 1) ++sent;
    return sent > 0 ? sent : -1;
}
