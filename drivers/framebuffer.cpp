// The VideoCore's framebuffer: one property message opens it, the rest is
// drawing into memory with every coordinate clipped first.
#include "drivers/framebuffer.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "drivers/bcm2835.h"
#include "drivers/board.h"
#include "drivers/core.h"
#include "drivers/mailbox.h"
#include "drivers/mmio.h"

namespace {

namespace mb = bcm2835::mailbox;

// The message, word by word: size, code, seven tags, end tag, padding to
// whole cache lines. Each tag: id, value bytes, code, values.
enum Tag : std::uint32_t { PHYSICAL, VIRTUAL, OFFSET, DEPTH, ORDER, ALLOCATE, PITCH, TAGS };
constexpr std::uint32_t MESSAGE_WORDS = 40;  // 35 used: 160 bytes, five lines
constexpr std::uint32_t MESSAGE_BYTES = MESSAGE_WORDS * 4;
static_assert(MESSAGE_BYTES % mmio::DCACHE_LINE == 0);
// The VideoCore aligns the buffer to at least this (bytes): a page, so that
// a row of 32-byte blocks never straddles one.
constexpr std::uint32_t BUFFER_ALIGNMENT = 4096;

alignas(mmio::DCACHE_LINE) std::uint32_t message[MESSAGE_WORDS];

struct Writer {
    std::uint32_t at = 2;
    void tag(std::uint32_t id, std::uint32_t bytes, std::initializer_list<std::uint32_t> values)
    {
        message[at++] = id;
        message[at++] = bytes;
        message[at++] = mb::CODE_REQUEST;
        for (std::uint32_t v : values) message[at++] = v;
    }
};

void build_message(std::uint32_t width, std::uint32_t height, std::uint32_t depth)
{
    std::memset(message, 0, sizeof message);
    message[0] = MESSAGE_BYTES;
    message[1] = mb::CODE_REQUEST;
    Writer w;
    w.tag(mb::TAG_SET_PHYSICAL_SIZE, 8, {width, height});
    w.tag(mb::TAG_SET_VIRTUAL_SIZE, 8, {width, height});
    w.tag(mb::TAG_SET_VIRTUAL_OFFSET, 8, {0, 0});
    w.tag(mb::TAG_SET_DEPTH, 4, {depth});
    w.tag(mb::TAG_SET_PIXEL_ORDER, 4, {mb::pixel_order_red_high(depth)});
    w.tag(mb::TAG_ALLOCATE_BUFFER, 8, {BUFFER_ALIGNMENT, 0});
    w.tag(mb::TAG_GET_PITCH, 4, {0});
    message[w.at] = mb::TAG_END;
}

// Hand the buffer at its bus address back to the VideoCore, best effort.
void release_buffer()
{
    std::memset(message, 0, sizeof message);
    message[0] = MESSAGE_BYTES;
    Writer w;
    w.tag(mb::TAG_RELEASE_BUFFER, 0, {});
    message[w.at] = mb::TAG_END;
    mailbox_property(message);
}

// With the MMU on, the buffer must lie in the map's VideoCore memory, from
// the end of the ARM's RAM (as the VideoCore reported it, down to a whole
// MiB) up to the peripherals; its domain then becomes a client. With the
// MMU off every address reaches memory, uncached.
bool share_with_core(std::uint32_t base, std::uint32_t size)
{
    if ((core::sctlr() & core::SCTLR_M) == 0) return true;
    constexpr std::uint64_t SECTION = 0x10'0000;
    const std::uint64_t ram_end = (std::uint64_t{board_memory_base()} + board_memory_size()) / SECTION * SECTION;
    const std::uint64_t end = std::uint64_t{base} + size;
    if (base < ram_end || end > bcm2835::memory::PERIPHERAL_BASE) return false;
    const std::uint32_t client = core::dacr_client(core::VIDEOCORE_DOMAIN);
    const std::uint32_t dacr = core::dacr();
    if ((dacr & client) == 0) core::set_dacr(dacr | client);
    return true;
}

constexpr std::uint32_t bytes_per_pixel(std::uint32_t depth) { return depth / 8; }

// 0xRRGGBB to RGB565: each field's top bits.
constexpr std::uint32_t rgb565(std::uint32_t rgb)
{
    return (rgb >> 8 & 0xF800) | (rgb >> 5 & 0x07E0) | (rgb >> 3 & 0x001F);
}
static_assert(rgb565(0xFF0000) == 0xF800 && rgb565(0x00FF00) == 0x07E0 && rgb565(0x0000FF) == 0x001F);

bool is_open(const framebuffer* fb) { return fb != nullptr && fb->width != 0 && fb->pixels != nullptr; }

// A span [lo, hi) of one axis, clipped to [0, limit): empty when lo >= hi.
struct Span {
    std::int64_t lo, hi;
};

Span clip(std::int64_t start, std::int64_t length, std::uint32_t limit)
{
    Span s{start, start + length};
    if (s.lo < 0) s.lo = 0;
    if (s.hi > limit) s.hi = limit;
    return s;
}

std::uint8_t* at(framebuffer* fb, std::uint32_t x, std::uint32_t y)
{
    return fb->pixels + y * fb->pitch + x * bytes_per_pixel(fb->depth);
}

}  // namespace

// count words from p (word aligned) set to value: store-multiples of 32
// bytes (drivers/fill_words.S).
extern "C" void lubench_fill_words(std::uint32_t* p, std::uint32_t count, std::uint32_t value);

namespace {

// A row of n pixels of one value: 32-bit words, two 16-bit pixels a word
// once aligned.
void fill_row(std::uint8_t* row, std::uint32_t n, std::uint32_t depth, std::uint32_t value)
{
    if (depth == 32) {
        auto* p = reinterpret_cast<std::uint32_t*>(row);
        if (n < 8) {  // a line's pixel: not worth the registers' set-up
            for (std::uint32_t i = 0; i < n; ++i) p[i] = value;
            return;
        }
        lubench_fill_words(p, n, value);
        return;
    }
    auto* p = reinterpret_cast<std::uint16_t*>(row);
    if (n != 0 && reinterpret_cast<std::uintptr_t>(p) % 4 != 0) {
        *p++ = static_cast<std::uint16_t>(value);
        --n;
    }
    lubench_fill_words(reinterpret_cast<std::uint32_t*>(p), n / 2, value << 16 | value);
    if (n % 2 != 0) p[n - 1] = static_cast<std::uint16_t>(value);
}

}  // namespace

int32_t framebuffer_open(struct framebuffer* fb, uint32_t width, uint32_t height, uint32_t depth)
{
    if (fb == nullptr) return FRAMEBUFFER_BAD_SIZE;
    *fb = {};
    if (width == 0 || height == 0 || width > FRAMEBUFFER_MAX_SIDE || height > FRAMEBUFFER_MAX_SIDE ||
        (depth != 16 && depth != 32))
        return FRAMEBUFFER_BAD_SIZE;

    build_message(width, height, depth);
    if (mailbox_property(message) != MAILBOX_OK) return FRAMEBUFFER_NO_REPLY;

    // The VideoCore answers every tag with the values it took; anything but
    // what was asked (a size it cannot show, a depth it lacks) is a refusal.
    const std::uint32_t* physical = mailbox_tag_values(message, PHYSICAL, 8);
    const std::uint32_t* virt = mailbox_tag_values(message, VIRTUAL, 8);
    const std::uint32_t* bits = mailbox_tag_values(message, DEPTH, 4);
    const std::uint32_t* order = mailbox_tag_values(message, ORDER, 4);
    const std::uint32_t* buffer = mailbox_tag_values(message, ALLOCATE, 8);
    const std::uint32_t* pitch = mailbox_tag_values(message, PITCH, 4);
    const bool allocated = buffer != nullptr && buffer[0] != 0;
    const std::uint32_t base = allocated ? buffer[0] & mb::BUS_ADDRESS_MASK : 0;
    const std::uint32_t size = allocated ? buffer[1] : 0;
    const std::uint64_t row = std::uint64_t{width} * bytes_per_pixel(depth);
    const bool as_asked = physical && virt && bits && order && pitch && physical[0] == width &&
                          physical[1] == height && virt[0] == width && virt[1] == height && bits[0] == depth &&
                          order[0] == mb::pixel_order_red_high(depth) && pitch[0] >= row && pitch[0] % bytes_per_pixel(depth) == 0 &&
                          std::uint64_t{pitch[0]} * height <= size && base <= UINT32_MAX - size;
    if (!allocated || !as_asked) {
        if (allocated) release_buffer();
        return FRAMEBUFFER_REFUSED;
    }
    auto* pixels = static_cast<std::uint8_t*>(mmio::memory_at(base));
    if (pixels == nullptr || !share_with_core(base, size)) {
        release_buffer();
        return FRAMEBUFFER_UNMAPPED;
    }
    *fb = {width, height, depth, pitch[0], pixels, size};
    return FRAMEBUFFER_OK;
}

uint32_t framebuffer_colour(const struct framebuffer* fb, uint32_t rgb)
{
    rgb &= 0xFF'FFFF;
    return fb != nullptr && fb->depth == 16 ? rgb565(rgb) : rgb;
}

void framebuffer_set_pixel(struct framebuffer* fb, int32_t x, int32_t y, uint32_t rgb)
{
    framebuffer_fill_rect(fb, x, y, 1, 1, rgb);
}

uint32_t framebuffer_get_pixel(const struct framebuffer* fb, int32_t x, int32_t y)
{
    if (!is_open(fb) || x < 0 || y < 0 || static_cast<uint32_t>(x) >= fb->width ||
        static_cast<uint32_t>(y) >= fb->height)
        return 0;
    const std::uint8_t* p = fb->pixels + static_cast<uint32_t>(y) * fb->pitch +
                            static_cast<uint32_t>(x) * bytes_per_pixel(fb->depth);
    if (fb->depth == 32) return *reinterpret_cast<const std::uint32_t*>(p) & 0xFF'FFFF;
    const std::uint32_t v = *reinterpret_cast<const std::uint16_t*>(p);
    const std::uint32_t r = v >> 11, g = v >> 5 & 0x3F, b = v & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

void framebuffer_fill_rect(struct framebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb)
{
    if (!is_open(fb) || w <= 0 || h <= 0) return;
    const Span xs = clip(x, w, fb->width), ys = clip(y, h, fb->height);
    if (xs.lo >= xs.hi || ys.lo >= ys.hi) return;
    const std::uint32_t value = framebuffer_colour(fb, rgb);
    const auto n = static_cast<std::uint32_t>(xs.hi - xs.lo);
    for (auto row = static_cast<std::uint32_t>(ys.lo); row < ys.hi; ++row)
        fill_row(at(fb, static_cast<std::uint32_t>(xs.lo), row), n, fb->depth, value);
}

void framebuffer_clear(struct framebuffer* fb, uint32_t rgb)
{
    if (!is_open(fb)) return;
    framebuffer_fill_rect(fb, 0, 0, static_cast<int32_t>(fb->width), static_cast<int32_t>(fb->height), rgb);
}

void framebuffer_line(struct framebuffer* fb, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb)
{
    if (!is_open(fb)) return;
    const std::uint32_t value = framebuffer_colour(fb, rgb);
    const std::int64_t dx = std::int64_t{x1} - x0, dy = std::int64_t{y1} - y0;
    const std::uint64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // Step along the major axis: step i is at major0 + s * i, the minor
    // coordinate minor0 + t * round(i * d_minor / d_major), a half rounded up.
    const bool x_major = ax >= ay;
    const std::uint64_t d_major = x_major ? ax : ay, d_minor = x_major ? ay : ax;
    const std::int64_t major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
    const int s = (x_major ? dx : dy) < 0 ? -1 : 1, t = (x_major ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t major_limit = x_major ? fb->width : fb->height;
    const std::int64_t minor_limit = x_major ? fb->height : fb->width;

    // Only the steps whose major coordinate lies on the screen: at most one
    // side of it, however long the line.
    std::int64_t first = s > 0 ? -major0 : major0 - (major_limit - 1);
    std::int64_t last = s > 0 ? major_limit - 1 - major0 : major0;
    if (first < 0) first = 0;
    if (last > static_cast<std::int64_t>(d_major)) last = static_cast<std::int64_t>(d_major);
    if (first > last) return;

    // i * d_minor = q * d_major + r, exactly, in 64 bits (both below 2^32).
    std::uint64_t q = 0, r = 0;
    if (d_major != 0) {
        const std::uint64_t product = static_cast<std::uint64_t>(first) * d_minor;
        q = product / d_major;
        r = product % d_major;
    }
    for (std::int64_t i = first; i <= last; ++i) {
        const std::int64_t major = major0 + s * i;
        const std::int64_t minor = minor0 + t * static_cast<std::int64_t>(q + (2 * r >= d_major && d_major != 0));
        if (minor >= 0 && minor < minor_limit) {
            const auto px = static_cast<std::uint32_t>(x_major ? major : minor);
            const auto py = static_cast<std::uint32_t>(x_major ? minor : major);
            fill_row(at(fb, px, py), 1, fb->depth, value);
        }
        r += d_minor;
        if (r >= d_major && d_major != 0) {
            r -= d_major;
            ++q;
        }
    }
}

void framebuffer_copy_rect(struct framebuffer* fb, int32_t dst_x, int32_t dst_y, int32_t src_x, int32_t src_y,
                           int32_t w, int32_t h)
{
    if (!is_open(fb) || w <= 0 || h <= 0) return;
    // Clip the source and the destination together: a pixel is copied only
    // if both its places lie on the screen.
    std::int64_t sx = src_x, sy = src_y, dx = dst_x, dy = dst_y, cw = w, ch = h;
    const auto trim = [](std::int64_t& a, std::int64_t& b, std::int64_t& length, std::uint32_t limit) {
        const std::int64_t low = a < b ? a : b;
        if (low < 0) {
            a -= low;
            b -= low;
            length += low;
        }
        const std::int64_t high = a > b ? a : b;
        if (high + length > limit) length = limit - high;
    };
    trim(sx, dx, cw, fb->width);
    trim(sy, dy, ch, fb->height);
    if (cw <= 0 || ch <= 0) return;
    const std::uint32_t bytes = static_cast<std::uint32_t>(cw) * bytes_per_pixel(fb->depth);
    const auto rows = static_cast<std::uint32_t>(ch);
    // Downwards, rows are taken from the bottom up so that none is
    // overwritten before it is copied; within a row memmove copes.
    for (std::uint32_t k = 0; k < rows; ++k) {
        const std::uint32_t i = dy > sy ? rows - 1 - k : k;
        std::memmove(at(fb, static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy) + i),
                     at(fb, static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy) + i), bytes);
    }
}

void framebuffer_blit(struct framebuffer* fb, int32_t x, int32_t y, const void* src, uint32_t src_pitch, int32_t w,
                      int32_t h)
{
    if (!is_open(fb) || src == nullptr || w <= 0 || h <= 0) return;
    const Span xs = clip(x, w, fb->width), ys = clip(y, h, fb->height);
    if (xs.lo >= xs.hi || ys.lo >= ys.hi) return;
    const std::uint32_t bpp = bytes_per_pixel(fb->depth);
    const std::uint32_t bytes = static_cast<std::uint32_t>(xs.hi - xs.lo) * bpp;
    const auto* from = static_cast<const std::uint8_t*>(src);
    for (std::int64_t row = ys.lo; row < ys.hi; ++row)
        std::memcpy(at(fb, static_cast<std::uint32_t>(xs.lo), static_cast<std::uint32_t>(row)),
                    from + static_cast<std::uint64_t>(row - y) * src_pitch + static_cast<std::uint64_t>(xs.lo - x) * bpp,
                    bytes);
}

void framebuffer_present(struct framebuffer* fb)
{
    if (!is_open(fb)) return;
    mmio::drain_write_buffer();
}
