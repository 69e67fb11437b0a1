// A screen from the VideoCore: a framebuffer it scans out to HDMI (or the
// composite output), opened through the property mailbox and drawn by the
// ARM. Colours are 0xRRGGBB at either depth: a 32-bit pixel holds the word
// 0x00RRGGBB (the pixel order is set to match, on a board and in the
// emulator), a 16-bit pixel RGB565 (red in bits 15-11, green 10-5, blue 4-0,
// each the colour's top bits). Rows lie pitch bytes apart, top row first.
//
// Every drawing call is clipped to the screen: any position or size, even
// negative or near INT32_MAX, draws only the pixels that lie on it and
// touches no byte outside the rows' visible pixels. A framebuffer that is
// not open (width 0) draws nothing.
//
// The pixels are mapped as memory the data cache never holds (the MMU's
// VideoCore memory, startup/memory_map.h); stores may wait in the write
// buffer until framebuffer_present.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Results of framebuffer_open.
enum {
    FRAMEBUFFER_OK = 0,
    FRAMEBUFFER_BAD_SIZE = -1,  // width or height 0 or above FRAMEBUFFER_MAX_SIDE, depth not 16 or
                                // 32, or a null fb: nothing asked of the VideoCore
    FRAMEBUFFER_NO_REPLY = -2,  // the mailbox failed (busy, no reply, refused the buffer)
    FRAMEBUFFER_REFUSED = -3,   // the VideoCore answered with another size, depth or pixel order,
                                // or no buffer: any buffer it gave was released
    FRAMEBUFFER_UNMAPPED = -4,  // the buffer lies outside the VideoCore's memory the MMU map can
                                // give the core: released
};

// The largest width and height asked of the VideoCore.
enum { FRAMEBUFFER_MAX_SIDE = 4096 };

struct framebuffer {
    uint32_t width;   // pixels per row; 0 while not open
    uint32_t height;  // rows
    uint32_t depth;   // bits per pixel: 16 or 32
    uint32_t pitch;   // bytes from one row to the next (at least width * depth / 8)
    uint8_t* pixels;  // the top row's first pixel
    uint32_t size;    // bytes of the buffer, at least pitch * height
};

// Open a screen of width x height pixels at depth 16 or 32 in one property
// message: physical and virtual size, depth, pixel order (0x00RRGGBB words),
// allocate, pitch. On success fb describes the buffer, the MMU map reaches
// it and 0 is returned; the screen's contents are whatever the VideoCore
// left. On an error fb is all zero (not open) and nothing stays allocated
// or mapped.
int32_t framebuffer_open(struct framebuffer* fb, uint32_t width, uint32_t height, uint32_t depth);

// The pixel value of rgb (0xRRGGBB) at fb's depth.
uint32_t framebuffer_colour(const struct framebuffer* fb, uint32_t rgb);

// Set one pixel; outside the screen, nothing.
void framebuffer_set_pixel(struct framebuffer* fb, int32_t x, int32_t y, uint32_t rgb);

// The colour (0xRRGGBB) of one pixel; at depth 16 each field's low bits
// repeat its top ones (0x1F -> 0xFF). 0 outside the screen.
uint32_t framebuffer_get_pixel(const struct framebuffer* fb, int32_t x, int32_t y);

// Fill the w x h rectangle whose top left corner is (x, y), clipped to the
// screen; w or h of 0 or less draws nothing.
void framebuffer_fill_rect(struct framebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);

// The whole screen in one colour.
void framebuffer_clear(struct framebuffer* fb, uint32_t rgb);

// The line from (x0, y0) to (x1, y1), both ends included: along the longer
// axis one pixel per step, the other coordinate rounded to the nearest
// (halves away from the start). Only its pixels on the screen are drawn,
// the same ones as if the screen were unbounded.
void framebuffer_line(struct framebuffer* fb, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb);

// Copy the w x h rectangle at (src_x, src_y) of the screen to (dst_x,
// dst_y), as if through a temporary copy (the two may overlap). Clipped so
// that both rectangles lie on the screen.
void framebuffer_copy_rect(struct framebuffer* fb, int32_t dst_x, int32_t dst_y, int32_t src_x, int32_t src_y,
                           int32_t w, int32_t h);

// Draw an image of w x h pixels in the screen's own format (depth / 8
// bytes a pixel, rows src_pitch bytes apart) with its top left corner at
// (x, y), clipped to the screen.
void framebuffer_blit(struct framebuffer* fb, int32_t x, int32_t y, const void* src, uint32_t src_pitch, int32_t w,
                      int32_t h);

// Make everything drawn so far visible: stores still in the write buffer
// reach memory, where the VideoCore scans the screen from.
void framebuffer_present(struct framebuffer* fb);

#ifdef __cplusplus
}
#endif
