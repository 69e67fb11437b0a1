// The text console's font: a console font of Debian's console-setup
// (Lat15-VGA16, public domain) converted at build time by tools/psf_font.py.
// 256 glyphs by Latin-1 code, 8 x 16 pixels each, one byte a row, the
// leftmost pixel in bit 7; control characters are blank, characters the
// font lacks show its '?'.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { FONT_WIDTH = 8, FONT_HEIGHT = 16, FONT_CHARACTERS = 256 };

extern const uint8_t lubench_font_glyphs[FONT_CHARACTERS][FONT_HEIGHT];

#ifdef __cplusplus
}
#endif
