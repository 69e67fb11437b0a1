#include "runtime/line_input.h"

#include <stdint.h>

#include "runtime/console.h"

namespace {

constexpr char CARRIAGE_RETURN = '\r';
constexpr char LINE_FEED = '\n';
constexpr char BACKSPACE = '\b';
constexpr char DELETE = 0x7F;  // what most terminals send for the Backspace key
constexpr char END_OF_INPUT = 0x04;  // Ctrl-D, a terminal's end of file

bool echo = true;
// The last line ended in CR: an LF right after it belongs to the same end.
bool after_carriage_return = false;
// Bytes of the line being typed went to an earlier read: not at its start.
bool line_started = false;

void echo_byte(char c)
{
    if (echo) lubench_console_putc(static_cast<uint8_t>(c));
}

}  // namespace

void setInputEcho(int32_t on) { echo = on != 0; }

int _read(int, char* buffer, int count)
{
    int n = 0;
    while (n < count) {
        const int32_t ch = lubench_console_getc();
        if (ch < 0) break;
        const char c = static_cast<char>(ch);
        const bool second_half = after_carriage_return && c == LINE_FEED;
        after_carriage_return = c == CARRIAGE_RETURN;
        if (second_half) continue;
        if (c == CARRIAGE_RETURN || c == LINE_FEED) {
            echo_byte(CARRIAGE_RETURN);
            echo_byte(LINE_FEED);
            buffer[n++] = LINE_FEED;
            break;
        }
        // At the start of a line Ctrl-D ends the input, unechoed: the read
        // returns 0. Within a line it is a byte like any other.
        if (c == END_OF_INPUT && n == 0 && !line_started) return 0;
        if (c == BACKSPACE || c == DELETE) {
            // Erase the last byte typed, if this read still holds it: on the
            // terminal, back over it, blank it, back again.
            if (n > 0) {
                --n;
                echo_byte(BACKSPACE);
                echo_byte(' ');
                echo_byte(BACKSPACE);
            }
            continue;
        }
        echo_byte(c);
        buffer[n++] = c;
    }
    if (n > 0) line_started = buffer[n - 1] != LINE_FEED;
    return n;
}
