// The switch that mirrors the console, and the fatal path's lines, on the
// screen's text console. In the screen's library, so that only an image
// that draws links the console and its font.
#include "drivers/screen_console.h"
#include "drivers/fatal.h"
#include "runtime/console.h"

void console_mirror_to_screen(int on)
{
    lubench_console_mirror = on ? screen_console_putc : nullptr;
    lubench_fatal_mirror = on ? screen_console_putc : nullptr;
}
