// The text console on a 160 x 64 screen (20 x 4 cells): rows written,
// wrapped and scrolled, in two colours; the emulator test draws the same
// text with the font's glyphs and compares every pixel.
#include <stdio.h>

#include "drivers/screen_console.h"

int main()
{
    framebuffer fb;
    if (framebuffer_open(&fb, 160, 64, 32) != FRAMEBUFFER_OK) return 1;
    if (screen_console_open(&fb, 0xFFFFFF, 0x000080) != 0) return 2;
    printf("console %lux%lu\n", static_cast<unsigned long>(screen_console_columns()),
           static_cast<unsigned long>(screen_console_rows()));
    const char first[] = "line 1: gone\nline 2\tTAB\n";
    screen_console_write(first, sizeof first - 1);
    screen_console_colours(0xFFFF00, 0x800000);
    // 26 characters: a wrap after 20. Then two more rows: the first scrolls away.
    const char second[] = "abcdefghijklmnopqrstuvwxyz\nxy\bZ\r!\n\xe9t\xe9 {~}";
    screen_console_write(second, sizeof second - 1);
    return 0;
}
