#include "runtime/console.h"

#include <stdint.h>
#include <stdio.h>

#include "drivers/fatal.h"
#include "runtime/line_input.h"
#include "runtime/syscalls.h"

namespace {

constexpr int STDIN_FD = 0;
constexpr int STDOUT_FD = 1;
constexpr int STDERR_FD = 2;
constexpr int LINE_BYTES = 256;  // one _read: a typed line, or part of a longer one

// The typed line being handed out, byte by byte.
char line[LINE_BYTES];
int line_length;
int line_next;

int put(int fd, char c)
{
    if (_write(fd, &c, 1) != 1) return EOF;
    lubench_console_last_byte = c;  // a FAULT or PANIC line ends the program's line first
    return static_cast<unsigned char>(c);
}

int put_stdout(char c, FILE*) { return put(STDOUT_FD, c); }
int put_stderr(char c, FILE*) { return put(STDERR_FD, c); }

// A read of 0 bytes is the end of input: Ctrl-D at the start of a line, or
// a receive time-out with nothing typed. The stream then reports EOF until
// clearerr, and a later read waits for the next line, as at a terminal.
int get_stdin(FILE*)
{
    if (line_next == line_length) {
        line_length = _read(STDIN_FD, line, LINE_BYTES);
        line_next = 0;
        if (line_length <= 0) {
            line_length = 0;
            return _FDEV_EOF;
        }
    }
    return static_cast<unsigned char>(line[line_next++]);
}

FILE console_stdin = FDEV_SETUP_STREAM(nullptr, get_stdin, nullptr, _FDEV_SETUP_READ);
FILE console_stdout = FDEV_SETUP_STREAM(put_stdout, nullptr, nullptr, _FDEV_SETUP_WRITE);
FILE console_stderr = FDEV_SETUP_STREAM(put_stderr, nullptr, nullptr, _FDEV_SETUP_WRITE);

}  // namespace

FILE* const stdin = &console_stdin;
FILE* const stdout = &console_stdout;
FILE* const stderr = &console_stderr;
