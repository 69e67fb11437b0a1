// Sizes the VideoCore refuses leave nothing set up: a screen opened first,
// each attempt's result (the framebuffer all zero again), then a screen that
// opens and draws after them.
#include <stdio.h>

#include "drivers/framebuffer.h"

namespace {

struct Size {
    uint32_t width, height, depth;
};

constexpr Size ATTEMPTS[] = {
    {4096, 4096, 32},  // more than the VideoCore's memory
    {0, 480, 32},      // refused before asking
    {640, 480, 24},
    {5000, 480, 16},
};

}  // namespace

int main()
{
    framebuffer fb;
    printf("32x32x16: %ld\n", static_cast<long>(framebuffer_open(&fb, 32, 32, 16)));
    for (const Size& s : ATTEMPTS) {
        const int32_t result = framebuffer_open(&fb, s.width, s.height, s.depth);
        printf("%lux%lux%lu: %ld, width %lu pixels %s\n", static_cast<unsigned long>(s.width),
               static_cast<unsigned long>(s.height), static_cast<unsigned long>(s.depth), static_cast<long>(result),
               static_cast<unsigned long>(fb.width), fb.pixels ? "set" : "null");
    }
    const int32_t result = framebuffer_open(&fb, 64, 48, 32);
    printf("64x48x32: %ld\n", static_cast<long>(result));
    if (result != FRAMEBUFFER_OK) return 1;
    framebuffer_clear(&fb, 0x336699);
    framebuffer_present(&fb);
    return 0;
}
