// A text console on an open framebuffer: cells of the font's 8 x 16 pixels
// from the top left corner, a cursor that moves with each character,
// wrapping at the end of a row and scrolling the text up by a row below
// the last. Characters are Latin-1; '\n' goes to the next row's start, '\r'
// to this row's start, '\b' one cell back within the row, '\t' to the next
// multiple of 8 columns; the other control characters draw nothing.
#pragma once

#include <stdint.h>

#include "drivers/framebuffer.h"

#ifdef __cplusplus
extern "C" {
#endif

// Take fb (which must stay open) as the console's screen, clear it to
// background and put the cursor at the top left. Colours are 0xRRGGBB.
// -1, with no console, if fb is not open or smaller than one cell.
int32_t screen_console_open(struct framebuffer* fb, uint32_t foreground, uint32_t background);

// The colours of the characters written from now on.
void screen_console_colours(uint32_t foreground, uint32_t background);

// Columns and rows of cells; 0 without a console.
uint32_t screen_console_columns(void);
uint32_t screen_console_rows(void);

// Write one character, or count characters; nothing without a console. The
// pixels are presented at each line feed and at the end of a write.
void screen_console_putc(char c);
void screen_console_write(const char* text, uint32_t count);

#ifdef __cplusplus
}
#endif
