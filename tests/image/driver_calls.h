// Driver calls whose register traffic the emulator test follows in the built
// trace image, and the host test on the simulated bus, against the same
// expected trace (tests/sim/expected_traces.h).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Runs after bringup(): pulls through pinMode and setPullUpDown on pins of
// both banks with both codes, a few requests the drivers must refuse, then
// SPI0 and BSC1 set-up. None of these waits on a controller.
void driver_calls(void);

#ifdef __cplusplus
}
#endif
