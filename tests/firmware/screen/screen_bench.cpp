// The cost of drawing, on the instruction clock (run with ICOUNT: 1 us of
// the system timer is 1000 instructions): clearing a 640 x 480 x 32 screen,
// and filling all 80 x 30 cells of the text console.
#include <stdio.h>

#include "drivers/screen_console.h"
#include "drivers/timer.h"

namespace {
constexpr uint64_t INSTRUCTIONS_PER_US = 1000;

uint64_t instructions_since(uint64_t start) { return (get_systime() - start) * INSTRUCTIONS_PER_US; }
}  // namespace

int main()
{
    framebuffer fb;
    if (framebuffer_open(&fb, 640, 480, 32) != FRAMEBUFFER_OK) return 1;
    uint64_t start = get_systime();
    framebuffer_clear(&fb, 0x102030);
    framebuffer_present(&fb);
    const uint64_t clear = instructions_since(start);

    screen_console_open(&fb, 0xFFFFFF, 0x000000);
    const uint32_t cells = screen_console_columns() * screen_console_rows();
    char text[80];
    for (uint32_t i = 0; i < sizeof text; ++i) text[i] = static_cast<char>('!' + i % 94);
    start = get_systime();
    for (uint32_t row = 0; row < screen_console_rows(); ++row) screen_console_write(text, sizeof text);
    const uint64_t full = instructions_since(start);

    const uint64_t bytes = uint64_t{fb.pitch} * fb.height;
    printf("clear 640x480x32: %llu instructions, %llu bytes, %llu store-multiples of 32 bytes\n",
           static_cast<unsigned long long>(clear), static_cast<unsigned long long>(bytes),
           static_cast<unsigned long long>(bytes / 32));
    printf("text %lu cells: %llu instructions, %llu a cell\n", static_cast<unsigned long>(cells),
           static_cast<unsigned long long>(full), static_cast<unsigned long long>(full / cells));
    return 0;
}
