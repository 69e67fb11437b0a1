// Standard input of firmware images built with lubench_add_firmware: lines
// typed on a terminal. A terminal's Enter sends CR, some send CR LF, a pipe
// sends LF: each of CR, LF and CR LF ends one line and reaches the program
// as a single LF. What is typed is echoed (an end of line as CR LF), so the
// user sees it. Backspace (BS or DEL, as terminals send it) erases the last
// byte of the line being read, on the terminal too; at the start of a line
// it does nothing. Ctrl-D (0x04) at the start of a line is the end of input,
// as at a terminal: the read returns 0; within a line it is kept as data.
// uart0_gets (drivers/serial.h) stays as it is: LF only, no
// echo, no erasing.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Echo of standard input: on (non-zero, the setting at load) or off (0).
void setInputEcho(int32_t on);

// The read of standard input, whatever the descriptor: bytes from UART0 up to count or up
// to and including the end of a line (delivered as LF), waiting as uart0_getc
// does. A receive time-out ends the read: the bytes so far, 0 if none. 0
// also for Ctrl-D at the start of a line.
int _read(int fd, char* buffer, int count);

#ifdef __cplusplus
}
#endif
