// The framebuffer on the simulated bus, against the VideoCore model: the
// message as handed over, refusals that leave nothing set up, and drawing
// clipped at every edge, checked byte for byte over the whole buffer with
// the guard bytes around it and the padding at each row's end.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drivers/bcm2835.h"
#include "drivers/framebuffer.h"
#include "tests/sim/mailbox_model.h"
#include "drivers/board.h"
#include "drivers/core.h"
#include "tests/sim/core_model.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;

constexpr std::uint8_t GUARD = MailboxModel::GUARD;

class Framebuffer : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus().reset();
        reset_core();
    }
};

bool zero(const framebuffer& fb)
{
    return fb.width == 0 && fb.height == 0 && fb.depth == 0 && fb.pitch == 0 && fb.pixels == nullptr &&
           fb.size == 0;
}

TEST_F(Framebuffer, OpenSendsOneMessageWithThePixelOrderSet)
{
    MailboxModel vc;
    framebuffer fb{};
    ASSERT_EQ(framebuffer_open(&fb, 640, 480, 32), FRAMEBUFFER_OK);
    ASSERT_EQ(vc.requests.size(), 1u);
    // 160 bytes, request code; physical and virtual size, offset 0, 0,
    // depth, pixel order 0 (0x00RRGGBB), allocate aligned to 4 KiB, pitch;
    // the end tag and zero padding to whole cache lines.
    const std::vector<std::uint32_t> expected = {
        160, 0,
        0x48003, 8, 0, 640, 480,
        0x48004, 8, 0, 640, 480,
        0x48009, 8, 0, 0, 0,
        0x48005, 4, 0, 32,
        0x48006, 4, 0, 0,
        0x40001, 8, 0, 4096, 0,
        0x40008, 4, 0, 0,
        0, 0, 0, 0, 0, 0};
    EXPECT_EQ(vc.requests[0], expected);
    EXPECT_TRUE(vc.faults.empty()) << vc.faults[0];
    EXPECT_EQ(fb.width, 640u);
    EXPECT_EQ(fb.height, 480u);
    EXPECT_EQ(fb.depth, 32u);
    EXPECT_EQ(fb.pitch, 2560u);
    EXPECT_EQ(fb.size, 2560u * 480);
    EXPECT_EQ(fb.pixels, vc.fb_pixels());
    EXPECT_EQ(vc.fb_releases, 0u);
    EXPECT_EQ(sim::core().dacr_writes, 0u) << "the MMU is off: no domain to open";
}

TEST_F(Framebuffer, PitchComesFromTheReplyAtEitherDepth)
{
    for (std::uint32_t depth : {16u, 32u}) {
        SCOPED_TRACE(depth);
        bus().reset();
        MailboxModel vc;
        vc.fb_row_padding = 24;
        framebuffer fb{};
        ASSERT_EQ(framebuffer_open(&fb, 320, 240, depth), FRAMEBUFFER_OK);
        EXPECT_EQ(fb.pitch, 320 * depth / 8 + 24);
        // The order that puts red in a pixel's highest field: 0 at 32 bits
        // (0x00RRGGBB), 1 at 16 (RGB565), as the emulator shows them.
        ASSERT_EQ(vc.requests.size(), 1u);
        EXPECT_EQ(vc.requests[0][21], 0x48006u);
        EXPECT_EQ(vc.requests[0][24], depth == 16 ? 1u : 0u);
        EXPECT_EQ(fb.depth, depth);
    }
}

TEST_F(Framebuffer, ArgumentsOutOfRangeAskNothing)
{
    MailboxModel vc;
    EXPECT_EQ(framebuffer_open(nullptr, 640, 480, 32), FRAMEBUFFER_BAD_SIZE);
    const struct {
        std::uint32_t w, h, d;
    } cases[] = {{0, 480, 32}, {640, 0, 32}, {4097, 480, 32}, {640, 4097, 16}, {640, 480, 8},
                 {640, 480, 24}, {640, 480, 0}, {640, 480, 33}, {UINT32_MAX, UINT32_MAX, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d));
        framebuffer fb{1, 1, 32, 4, reinterpret_cast<std::uint8_t*>(&fb), 4};
        EXPECT_EQ(framebuffer_open(&fb, c.w, c.h, c.d), FRAMEBUFFER_BAD_SIZE);
        EXPECT_TRUE(zero(fb));
    }
    EXPECT_TRUE(bus().trace().empty());
}

TEST_F(Framebuffer, RefusalsLeaveNothingAllocatedOrMapped)
{
    const struct {
        const char* name;
        void (*setup)(MailboxModel&);
        std::uint32_t w, h, d;
        int32_t result;
    } cases[] = {
        {"a size the VideoCore does not take", [](MailboxModel&) {}, 3000, 480, 32, FRAMEBUFFER_REFUSED},
        {"a pixel order it does not take", [](MailboxModel& vc) { vc.fb_order_taken = false; }, 640, 480, 32,
         FRAMEBUFFER_REFUSED},
        {"no buffer", [](MailboxModel& vc) { vc.fb_no_buffer = true; }, 640, 480, 32, FRAMEBUFFER_REFUSED},
        {"the whole message refused", [](MailboxModel& vc) { vc.answer = MailboxModel::Answer::Refuse; }, 640, 480,
         32, FRAMEBUFFER_NO_REPLY},
        {"a pitch answered short", [](MailboxModel& vc) { vc.short_tag = 6; }, 640, 480, 16, FRAMEBUFFER_REFUSED},
        // The model's buffers lie low, in what the board query calls the
        // ARM's RAM (448 MiB): with the MMU on, no map gives them.
        {"a buffer in the ARM's RAM, MMU on", [](MailboxModel&) {
             sim::core().sctlr = ::core::SCTLR_M;
             ASSERT_EQ(board_init(), 0);
         }, 640, 480, 16, FRAMEBUFFER_UNMAPPED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus().reset();
        reset_core();
        MailboxModel vc;
        c.setup(vc);
        framebuffer fb{1, 1, 32, 4, reinterpret_cast<std::uint8_t*>(&fb), 4};
        EXPECT_EQ(framebuffer_open(&fb, c.w, c.h, c.d), c.result);
        EXPECT_TRUE(zero(fb));
        EXPECT_EQ(vc.fb_releases, vc.fb_allocations) << "every buffer given is released";
        EXPECT_EQ(sim::core().dacr_writes, 0u);
        // Nothing drawn lands anywhere.
        framebuffer_fill_rect(&fb, 0, 0, 10, 10, 0xFFFFFF);
        for (std::uint8_t byte : vc.fb_memory) ASSERT_EQ(byte, GUARD);
    }
}

// With the MMU on, a buffer in the VideoCore's memory opens its domain,
// once, and keeps every other domain as it was.
TEST_F(Framebuffer, MmuOnOpensTheVideoCoresDomainOnce)
{
    MailboxModel vc;
    vc.memory_size = 0;  // the model's low buffers then lie in the VideoCore's memory
    ASSERT_EQ(board_init(), 0);
    sim::core().sctlr = ::core::SCTLR_M;
    sim::core().dacr = 0x4001;  // domain 0 and 7 clients
    framebuffer fb{};
    ASSERT_EQ(framebuffer_open(&fb, 64, 48, 32), FRAMEBUFFER_OK);
    EXPECT_EQ(sim::core().dacr, 0x4005u);
    ASSERT_EQ(framebuffer_open(&fb, 64, 48, 16), FRAMEBUFFER_OK);
    EXPECT_EQ(sim::core().dacr_writes, 1u);
}

// A small screen with padding at each row's end, both depths; the expected
// buffer is computed pixel by pixel from what should be drawn.
class Drawing : public Framebuffer, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    static constexpr std::uint32_t W = 37, H = 23, PADDING = 12;

    void SetUp() override
    {
        Framebuffer::SetUp();  // the reset removes the model: install it again
        model.reset();
        model.emplace();
        vc.fb_row_padding = PADDING;
        ASSERT_EQ(framebuffer_open(&fb, W, H, GetParam()), FRAMEBUFFER_OK);
        expected = vc.fb_memory;
    }

    std::uint32_t bytes() const { return GetParam() / 8; }

    // The screen's bytes as they should be after pixel (x, y) got rgb.
    void expect_pixel(std::int64_t x, std::int64_t y, std::uint32_t rgb)
    {
        if (x < 0 || y < 0 || x >= W || y >= H) return;
        const std::uint32_t value = framebuffer_colour(&fb, rgb);
        const std::size_t at = MailboxModel::GUARD_BYTES + y * fb.pitch + x * bytes();
        std::memcpy(&expected[at], &value, bytes());  // little-endian, as the ARM
    }

    void expect_rect(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint32_t rgb)
    {
        for (std::int64_t j = 0; j < H; ++j)
            for (std::int64_t i = 0; i < W; ++i)
                if (i >= x && i < x + w && j >= y && j < y + h) expect_pixel(i, j, rgb);
    }

    // Every byte of the buffer and its guards, with the first difference.
    void check(const std::string& what)
    {
        ASSERT_EQ(vc.fb_memory.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (vc.fb_memory[i] == expected[i]) continue;
            const std::int64_t offset = static_cast<std::int64_t>(i) - MailboxModel::GUARD_BYTES;
            FAIL() << what << ": byte " << offset << " of the buffer (row " << offset / std::int64_t{fb.pitch}
                   << ", byte " << offset % std::int64_t{fb.pitch} << " in it) is " << int{vc.fb_memory[i]}
                   << ", expected " << int{expected[i]};
        }
    }

    std::optional<MailboxModel> model{std::in_place};
    MailboxModel& vc = *model;
    framebuffer fb{};
    std::vector<std::uint8_t> expected;
};

struct Rect {
    const char* name;
    std::int32_t x, y, w, h;
};

const Rect RECTS[] = {
    {"inside", 3, 4, 5, 6},
    {"one pixel at the top left", 0, 0, 1, 1},
    {"one pixel at the bottom right", 36, 22, 1, 1},
    {"across the left edge", -3, 5, 7, 4},
    {"across the right edge", 33, 5, 10, 4},
    {"across the top edge", 5, -6, 4, 8},
    {"across the bottom edge", 5, 20, 4, 9},
    {"over the top left corner", -2, -2, 5, 5},
    {"over the bottom right corner", 35, 21, 5, 5},
    {"over the top right corner", 34, -1, 9, 3},
    {"over the bottom left corner", -4, 20, 6, 30},
    {"the whole screen and more", -10, -10, 100, 100},
    {"just left of the screen", -5, 0, 5, 23},
    {"just right of it", 37, 0, 5, 23},
    {"just above it", 0, -4, 37, 4},
    {"just below it", 0, 23, 37, 4},
    {"zero width", 5, 5, 0, 5},
    {"zero height", 5, 5, 5, 0},
    {"negative width", 10, 5, -5, 5},
    {"negative height", 10, 10, 5, -5},
    {"at the most negative corner", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
    {"the widest from the left edge", 0, 0, INT32_MAX, INT32_MAX},
    {"from the far right", INT32_MAX, 0, INT32_MAX, 5},
    {"from the far bottom", 0, INT32_MAX, 5, INT32_MAX},
    {"from far left, reaching in", INT32_MIN, 2, INT32_MAX, 3},
};

TEST_P(Drawing, FilledRectanglesAreClippedAtEveryEdge)
{
    std::uint32_t rgb = 0x123456;
    for (const Rect& r : RECTS) {
        rgb = rgb * 2654435761u + 0x9E37;
        framebuffer_fill_rect(&fb, r.x, r.y, r.w, r.h, rgb);
        if (r.w > 0 && r.h > 0) expect_rect(r.x, r.y, r.w, r.h, rgb);
        check(r.name);
    }
}

TEST_P(Drawing, PixelsOnTheScreenOnly)
{
    const std::int32_t points[][2] = {{0, 0},   {36, 0},  {0, 22},  {36, 22},     {18, 11},       {-1, 0},
                                      {37, 0},  {0, -1},  {0, 23},  {INT32_MIN, 5}, {INT32_MAX, 5}, {5, INT32_MIN},
                                      {5, INT32_MAX}, {-1, -1}, {37, 23}};
    for (const auto& p : points) {
        framebuffer_set_pixel(&fb, p[0], p[1], 0xA1B2C3);
        expect_pixel(p[0], p[1], 0xA1B2C3);
        check(std::to_string(p[0]) + "," + std::to_string(p[1]));
    }
    EXPECT_EQ(framebuffer_get_pixel(&fb, 36, 22), GetParam() == 32 ? 0xA1B2C3u : 0xA5B2C6u);
    EXPECT_EQ(framebuffer_get_pixel(&fb, 37, 22), 0u);
    EXPECT_EQ(framebuffer_get_pixel(&fb, -1, 0), 0u);
}

// The line's pixels by its definition: along the longer axis each step,
// the other coordinate i * d_minor / d_major rounded, a half upwards.
void reference_line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                    const std::function<void(std::int64_t, std::int64_t)>& plot, std::int64_t limit)
{
    const std::int64_t dx = x1 - x0, dy = y1 - y0;
    const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const std::int64_t d_major = x_major ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    const std::int64_t d_minor = x_major ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx);
    const int s = (x_major ? dx : dy) < 0 ? -1 : 1, t = (x_major ? dy : dx) < 0 ? -1 : 1;
    for (std::int64_t i = 0; i <= d_major; ++i) {
        const std::int64_t major = (x_major ? x0 : y0) + s * i;
        if (major < -1 || major > limit) continue;  // off the screen: no need to compute
        const __int128 scaled = static_cast<__int128>(2) * i * d_minor + d_major;
        const std::int64_t round = d_major == 0 ? 0 : static_cast<std::int64_t>(scaled / (2 * d_major));
        const std::int64_t minor = (x_major ? y0 : x0) + t * round;
        x_major ? plot(major, minor) : plot(minor, major);
    }
}

TEST_P(Drawing, LinesDrawTheirPixelsOnTheScreenOnly)
{
    const std::int32_t lines[][4] = {
        {0, 0, 36, 22},   {36, 22, 0, 0},   {0, 22, 36, 0},    {5, 3, 5, 3},     {2, 7, 30, 7},
        {9, 1, 9, 21},    {30, 2, 3, 19},   {1, 1, 4, 20},     {-20, -5, 50, 30}, {-8, 11, 45, 11},
        {18, -40, 18, 70}, {-30, 40, 60, -20}, {36, 0, 40, 3}, {-1, -1, -10, -10}, {37, 23, 80, 40},
        {40, 5, 38, 20},  {3, 30, 5, 24},   {7, 5, 8, 6},
    };
    std::uint32_t rgb = 0x00FF00;
    for (const auto& l : lines) {
        rgb ^= 0x8F3A17;
        framebuffer_line(&fb, l[0], l[1], l[2], l[3], rgb);
        reference_line(l[0], l[1], l[2], l[3], [&](std::int64_t x, std::int64_t y) { expect_pixel(x, y, rgb); },
                       1000);
        check(std::to_string(l[0]) + "," + std::to_string(l[1]) + " to " + std::to_string(l[2]) + "," +
              std::to_string(l[3]));
    }
}

// Lines from and to the ends of int32_t: the steps on the screen only, fast,
// the same pixels as the whole line would give.
TEST_P(Drawing, LinesFromFarAwayAreClippedExactly)
{
    const std::int32_t lines[][4] = {
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
        {INT32_MIN, 5, INT32_MAX, 17},                {10, INT32_MIN, 20, INT32_MAX},
        {INT32_MIN, 0, 36, 22},                       {18, 11, INT32_MAX, INT32_MIN + 7},
        {-1000000007, -3, 999999937, 25},             {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
    };
    for (const auto& l : lines) {
        framebuffer_line(&fb, l[0], l[1], l[2], l[3], 0xFFFFFF);
        // The reference walks the steps whose major coordinate is within
        // the screen, computing each one directly.
        const std::int64_t dx = std::int64_t{l[2]} - l[0], dy = std::int64_t{l[3]} - l[1];
        const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
        const std::int64_t d_major = x_major ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
        const std::int64_t d_minor = x_major ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx);
        const std::int64_t major0 = x_major ? l[0] : l[1], minor0 = x_major ? l[1] : l[0];
        const int s = (x_major ? dx : dy) < 0 ? -1 : 1, t = (x_major ? dy : dx) < 0 ? -1 : 1;
        for (std::int64_t m = 0; m < (x_major ? W : H); ++m) {
            const std::int64_t i = (m - major0) * s;
            if (i < 0 || i > d_major) continue;
            const __int128 scaled = static_cast<__int128>(2) * i * d_minor + d_major;
            const std::int64_t minor = minor0 + t * (d_major == 0 ? 0 : static_cast<std::int64_t>(scaled / (2 * d_major)));
            x_major ? expect_pixel(m, minor, 0xFFFFFF) : expect_pixel(minor, m, 0xFFFFFF);
        }
        check(std::to_string(l[0]) + "," + std::to_string(l[1]) + " to " + std::to_string(l[2]) + "," +
              std::to_string(l[3]));
    }
}

TEST_P(Drawing, CopiesMoveTheScreenAsThroughATemporaryCopy)
{
    // A pattern of distinct pixels, then copies in every direction, some
    // overlapping, some off the screen.
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(H); ++y)
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(W); ++x) {
            const std::uint32_t rgb = static_cast<std::uint32_t>(x * 0x0701 + y * 0x0B0300) & 0xFFFFFF;
            framebuffer_set_pixel(&fb, x, y, rgb);
            expect_pixel(x, y, rgb);
        }
    const std::int32_t copies[][6] = {
        // dst x, y, src x, y, w, h
        {2, 3, 0, 0, 10, 8},     {0, 0, 2, 3, 10, 8},    {5, 0, 0, 0, 37, 23},  {0, 0, 5, 0, 37, 23},
        {0, 4, 0, 0, 37, 23},    {0, 0, 0, 4, 37, 23},   {-3, -2, 1, 1, 6, 6},  {30, 18, 2, 2, 20, 20},
        {1, 1, -5, -5, 8, 8},    {10, 10, 30, 20, 20, 20}, {0, 0, 0, 0, INT32_MAX, INT32_MAX},
        {INT32_MIN, 0, 0, 0, INT32_MAX, 5}, {0, INT32_MAX, 0, 0, 5, 5}, {3, 3, 4, 4, -2, 5},
    };
    for (const auto& c : copies) {
        // The reference: every destination pixel whose source is on the screen.
        std::vector<std::uint32_t> before(W * H);
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x)
                before[y * W + x] = framebuffer_get_pixel(&fb, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        for (std::int64_t j = 0; j < c[5]; ++j) {
            if (j > 100) break;
            for (std::int64_t i = 0; i < c[4] && i <= 100; ++i) {
                const std::int64_t sx = c[2] + i, sy = c[3] + j, dx = c[0] + i, dy = c[1] + j;
                if (sx < 0 || sy < 0 || sx >= W || sy >= H || dx < 0 || dy < 0 || dx >= W || dy >= H) continue;
                // Colours survive the round trip through the pixel format.
                expect_pixel(dx, dy, before[sy * W + sx]);
            }
        }
        framebuffer_copy_rect(&fb, c[0], c[1], c[2], c[3], c[4], c[5]);
        check("copy to " + std::to_string(c[0]) + "," + std::to_string(c[1]) + " from " + std::to_string(c[2]) +
              "," + std::to_string(c[3]) + " size " + std::to_string(c[4]) + "x" + std::to_string(c[5]));
    }
}

TEST_P(Drawing, ImagesAreClippedToo)
{
    // An image of 9 x 7 pixels in the screen's format, rows 40 bytes apart.
    constexpr std::int32_t IW = 9, IH = 7;
    constexpr std::uint32_t IPITCH = 40;
    std::vector<std::uint8_t> image(IPITCH * IH, 0);
    auto colour = [](std::int32_t i, std::int32_t j) { return static_cast<std::uint32_t>(0x102030 + i * 0x080000 + j * 0x0810); };
    for (std::int32_t j = 0; j < IH; ++j)
        for (std::int32_t i = 0; i < IW; ++i) {
            const std::uint32_t v = framebuffer_colour(&fb, colour(i, j));
            std::memcpy(&image[j * IPITCH + i * bytes()], &v, bytes());
        }
    const std::int32_t places[][2] = {{3, 3}, {-4, -2}, {33, 19}, {-8, 10}, {10, -6}, {36, 22}, {37, 0},
                                      {0, 23}, {-9, 0}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 3}};
    for (const auto& p : places) {
        framebuffer_blit(&fb, p[0], p[1], image.data(), IPITCH, IW, IH);
        for (std::int32_t j = 0; j < IH; ++j)
            for (std::int32_t i = 0; i < IW; ++i) expect_pixel(std::int64_t{p[0]} + i, std::int64_t{p[1]} + j, colour(i, j));
        check("image at " + std::to_string(p[0]) + "," + std::to_string(p[1]));
    }
    framebuffer_blit(&fb, 0, 0, nullptr, IPITCH, IW, IH);
    check("no image");
}

TEST_P(Drawing, PresentDrainsTheWriteBuffer)
{
    bus().clear_trace();
    framebuffer_present(&fb);
    EXPECT_EQ(bus().trace(), Trace{Drain()});
    framebuffer closed{};
    bus().clear_trace();
    framebuffer_present(&closed);
    framebuffer_present(nullptr);
    EXPECT_TRUE(bus().trace().empty());
}

INSTANTIATE_TEST_SUITE_P(Depth, Drawing, ::testing::Values(16u, 32u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return "depth" + std::to_string(info.param);
                         });

TEST(FramebufferColour, Rgb565TakesEachFieldsTopBits)
{
    framebuffer fb16{1, 1, 16, 4, nullptr, 4}, fb32{1, 1, 32, 4, nullptr, 4};
    const std::uint32_t cases[][2] = {{0xFF0000, 0xF800}, {0x00FF00, 0x07E0}, {0x0000FF, 0x001F},
                                      {0x081C08, 0x08E1}, {0x070307, 0x0000}, {0xFFFFFF, 0xFFFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(framebuffer_colour(&fb16, c[0]), c[1]) << std::hex << c[0];
        EXPECT_EQ(framebuffer_colour(&fb32, c[0]), c[0]);
    }
    EXPECT_EQ(framebuffer_colour(&fb32, 0xFF123456), 0x123456u);
}

}  // namespace
