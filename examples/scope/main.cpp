// A live plot on a 640 x 480 screen. A repeating alarm samples a damped
// oscillation every 5 ms, from the system timer's time, into a ring; main
// sleeps in WFI and draws each new sample as a line from the last one, over
// a shaded background and a grid, under a title written with the text
// console, which also mirrors standard output.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "drivers/alarm.h"
#include "drivers/framebuffer.h"
#include "drivers/screen_console.h"
#include "drivers/timer.h"
#include "runtime/console.h"

namespace {

constexpr int32_t WIDTH = 640, HEIGHT = 480;
constexpr int32_t PLOT_TOP = 64, PLOT_HEIGHT = 384, PLOT_MIDDLE = PLOT_TOP + PLOT_HEIGHT / 2;
constexpr uint64_t PERIOD_US = 5'000;
constexpr uint32_t SAMPLES = WIDTH / 2;  // two pixels apart
constexpr uint32_t RING = 64;            // a power of two
constexpr float PI = 3.14159265f;

float ring[RING];
volatile uint32_t written;  // samples the alarm has taken
uint64_t start_us;

// The quantity sampled: 3 Hz, dying away over about half a second, from
// the time the alarm actually ran.
void sample(void*)
{
    if (written == SAMPLES) return;
    const float t = static_cast<float>(get_systime() - start_us) * 1e-6f;
    ring[written % RING] = expf(-t * 1.5f) * sinf(2 * PI * 3 * t);
    written = written + 1;
}

// A background shaded from deep blue to teal, row by row, and a grid.
void draw_background(framebuffer* fb)
{
    for (int32_t y = PLOT_TOP; y < PLOT_TOP + PLOT_HEIGHT; ++y) {
        const uint32_t f = static_cast<uint32_t>(y - PLOT_TOP) * 255 / PLOT_HEIGHT;
        framebuffer_fill_rect(fb, 0, y, WIDTH, 1, (f / 4) << 16 | (f / 2) << 8 | (96 + f / 3));
    }
    for (int32_t x = 0; x < WIDTH; x += 64) framebuffer_fill_rect(fb, x, PLOT_TOP, 1, PLOT_HEIGHT, 0x406080);
    for (int32_t y = PLOT_TOP; y <= PLOT_TOP + PLOT_HEIGHT; y += 48) framebuffer_fill_rect(fb, 0, y, WIDTH, 1, 0x406080);
    framebuffer_fill_rect(fb, 0, PLOT_MIDDLE, WIDTH, 1, 0xA0C0E0);
}

int32_t y_of(float v) { return PLOT_MIDDLE - static_cast<int32_t>(v * (PLOT_HEIGHT / 2 - 8)); }

}  // namespace

int main()
{
    framebuffer fb;
    if (framebuffer_open(&fb, WIDTH, HEIGHT, 32) != FRAMEBUFFER_OK) return 1;
    screen_console_open(&fb, 0xFFE080, 0x101820);
    console_mirror_to_screen(1);
    printf("lubench scope: e^(-1.5 t) sin(2 pi 3 t), sampled every %lu ms by an alarm\n",
           static_cast<unsigned long>(PERIOD_US / 1000));
    draw_background(&fb);

    start_us = get_systime();
    if (alarm_every(PERIOD_US, sample, nullptr) < 0) return 2;
    uint32_t drawn = 0;
    float peak = 0;
    while (drawn < SAMPLES) {
        while (drawn == written) sleep_us(PERIOD_US);
        const float v = ring[drawn % RING];
        if (fabsf(v) > peak) peak = fabsf(v);
        const int32_t x = static_cast<int32_t>(drawn) * 2;
        if (drawn > 0) {
            const int32_t y0 = y_of(ring[(drawn - 1) % RING]), y1 = y_of(v);
            for (int32_t dy = -1; dy <= 1; ++dy) framebuffer_line(&fb, x - 2, y0 + dy, x, y1 + dy, 0xFFD040);
        }
        ++drawn;
        framebuffer_present(&fb);
    }
    printf("%lu samples over %lu ms, peak %.3f\n", static_cast<unsigned long>(drawn),
           static_cast<unsigned long>(drawn * PERIOD_US / 1000), static_cast<double>(peak));
    return 0;
}
