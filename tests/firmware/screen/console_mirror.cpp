// Standard output mirrored on the screen's console as well as UART0, then a
// PANIC line, which appears on both.
#include <stdio.h>
#include <stdlib.h>

#include "drivers/screen_console.h"
#include "runtime/console.h"

int main()
{
    framebuffer fb;
    if (framebuffer_open(&fb, 320, 48, 16) != FRAMEBUFFER_OK) return 1;
    if (screen_console_open(&fb, 0x00FF00, 0x000000) != 0) return 2;
    printf("not on the screen\n");
    console_mirror_to_screen(1);
    printf("hello, screen %d\n", 42);
    fprintf(stderr, "unfinished");
    abort();
}
