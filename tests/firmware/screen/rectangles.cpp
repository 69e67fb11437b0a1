// Rectangles of known colours at known places on a 320 x 240 screen at
// DEPTH bits, some across its edges, and a diagonal line; the emulator test
// checks every pixel of the screenshot.
#include <stdio.h>

#include "drivers/framebuffer.h"

namespace {

struct Fill {
    int32_t x, y, w, h;
    uint32_t rgb;
};

// In drawing order: later ones cover earlier ones.
constexpr Fill FILLS[] = {
    {0, 0, 320, 240, 0x203040},      // background
    {10, 10, 100, 50, 0xFF0000},     // inside
    {250, 30, 150, 100, 0x00FF00},   // across the right edge
    {-20, 180, 60, 100, 0x0000FF},   // across the left and bottom edges
    {100, -40, 30, 60, 0xFFFF00},    // across the top edge
    {150, 120, 20, 20, 0xFFFFFF},
    {0, 0, 1, 1, 0xFF00FF},          // the corners' pixels
    {319, 239, 1, 1, 0x00FFFF},
    {319, 0, 1, 1, 0x808080},
    {0, 239, 1, 1, 0xC08040},
};

}  // namespace

int main()
{
    framebuffer fb;
    const int32_t result = framebuffer_open(&fb, 320, 240, DEPTH);
    printf("open %ld: %lux%lu depth %lu pitch %lu\n", static_cast<long>(result), static_cast<unsigned long>(fb.width),
           static_cast<unsigned long>(fb.height), static_cast<unsigned long>(fb.depth),
           static_cast<unsigned long>(fb.pitch));
    if (result != FRAMEBUFFER_OK) return 1;
    for (const Fill& f : FILLS) framebuffer_fill_rect(&fb, f.x, f.y, f.w, f.h, f.rgb);
    framebuffer_line(&fb, 200, 200, 300, 150, 0xFF8000);
    framebuffer_present(&fb);
    printf("drawn\n");
    return 0;
}
