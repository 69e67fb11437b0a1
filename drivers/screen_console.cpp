// The text console: glyphs drawn row by row straight into the framebuffer,
// scrolling by one copy of the screen's rows.
#include "drivers/screen_console.h"

#include <cstdint>

#include "drivers/font.h"

namespace {

constexpr std::uint32_t TAB = 8;

framebuffer* screen;
std::uint32_t columns, rows;
std::uint32_t column, row;
std::uint32_t foreground, background;  // pixel values at the screen's depth

// Four 32-bit pixels, or four 16-bit ones in two words: what a nibble of a
// glyph's row becomes (bit 3 the leftmost), for the current colours. A
// struct, so that a copy is one load-multiple and one store-multiple.
struct Quad32 {
    std::uint32_t w[4];
};
struct Quad16 {
    std::uint32_t w[2];
};
Quad32 nibbles32[16];
Quad16 nibbles16[16];

void make_nibbles()
{
    for (std::uint32_t n = 0; n < 16; ++n) {
        std::uint32_t px[4];
        for (std::uint32_t i = 0; i < 4; ++i) px[i] = n & (8u >> i) ? foreground : background;
        nibbles32[n] = {{px[0], px[1], px[2], px[3]}};
        // Little-endian: the left pixel of a pair is the low halfword.
        nibbles16[n] = {{(px[1] & 0xFFFF) << 16 | (px[0] & 0xFFFF), (px[3] & 0xFFFF) << 16 | (px[2] & 0xFFFF)}};
    }
}

void draw_glyph(std::uint32_t cell_x, std::uint32_t cell_y, std::uint8_t code)
{
    const std::uint8_t* glyph = lubench_font_glyphs[code];
    std::uint8_t* line = screen->pixels + cell_y * FONT_HEIGHT * screen->pitch;
    if (screen->depth == 32) {
        line += cell_x * FONT_WIDTH * 4;
        for (std::uint32_t y = 0; y < FONT_HEIGHT; ++y, line += screen->pitch) {
            auto* p = reinterpret_cast<Quad32*>(line);
            const std::uint32_t bits = glyph[y];
            p[0] = nibbles32[bits >> 4];
            p[1] = nibbles32[bits & 0xF];
        }
    } else if (screen->pitch % 4 == 0) {  // every cell's rows word aligned
        line += cell_x * FONT_WIDTH * 2;
        for (std::uint32_t y = 0; y < FONT_HEIGHT; ++y, line += screen->pitch) {
            auto* p = reinterpret_cast<Quad16*>(line);
            const std::uint32_t bits = glyph[y];
            p[0] = nibbles16[bits >> 4];
            p[1] = nibbles16[bits & 0xF];
        }
    } else {
        line += cell_x * FONT_WIDTH * 2;
        for (std::uint32_t y = 0; y < FONT_HEIGHT; ++y, line += screen->pitch) {
            auto* p = reinterpret_cast<std::uint16_t*>(line);
            const std::uint32_t bits = glyph[y];
            for (std::uint32_t x = 0; x < FONT_WIDTH; ++x)
                p[x] = static_cast<std::uint16_t>(bits & (0x80u >> x) ? foreground : background);
        }
    }
}

// The cursor below the last row: the text moves up a row, the last row is
// cleared.
void scroll()
{
    const auto w = static_cast<std::int32_t>(columns * FONT_WIDTH);
    const auto h = static_cast<std::int32_t>((rows - 1) * FONT_HEIGHT);
    framebuffer_copy_rect(screen, 0, 0, 0, FONT_HEIGHT, w, h);
    for (std::uint32_t x = 0; x < columns; ++x) draw_glyph(x, rows - 1, ' ');
    row = rows - 1;
}

void new_line()
{
    column = 0;
    if (++row == rows) scroll();
}

void put(char c)
{
    const auto code = static_cast<std::uint8_t>(c);
    switch (code) {
    case '\n':
        new_line();
        framebuffer_present(screen);
        return;
    case '\r':
        column = 0;
        return;
    case '\b':
        if (column > 0) --column;
        return;
    case '\t':
        column = (column / TAB + 1) * TAB;
        if (column >= columns) new_line();
        return;
    default:
        break;
    }
    if (code < ' ' || (code >= 0x7F && code < 0xA0)) return;
    if (column == columns) new_line();
    draw_glyph(column, row, code);
    ++column;
}

}  // namespace

int32_t screen_console_open(struct framebuffer* fb, uint32_t fg, uint32_t bg)
{
    screen = nullptr;
    columns = rows = 0;
    if (fb == nullptr || fb->pixels == nullptr || fb->width < FONT_WIDTH || fb->height < FONT_HEIGHT) return -1;
    screen = fb;
    columns = fb->width / FONT_WIDTH;
    rows = fb->height / FONT_HEIGHT;
    column = row = 0;
    screen_console_colours(fg, bg);
    framebuffer_clear(fb, bg);
    framebuffer_present(fb);
    return 0;
}

void screen_console_colours(uint32_t fg, uint32_t bg)
{
    foreground = framebuffer_colour(screen, fg);
    background = framebuffer_colour(screen, bg);
    make_nibbles();
}

uint32_t screen_console_columns(void) { return columns; }
uint32_t screen_console_rows(void) { return rows; }

void screen_console_putc(char c)
{
    if (screen == nullptr) return;
    put(c);
}

void screen_console_write(const char* text, uint32_t count)
{
    if (screen == nullptr || text == nullptr) return;
    for (std::uint32_t i = 0; i < count; ++i) put(text[i]);
    framebuffer_present(screen);
}
