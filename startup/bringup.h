// Board bring-up: the first thing main does.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Clear the zero-initialised data, set up the timer and the GPIO block, light
// the status LED (GPIO16, lit when low) and open UART0 at 115200 baud.
// Runs with the VFP unit off: integer instructions only.
void bringup(void);

#ifdef __cplusplus
}
#endif
