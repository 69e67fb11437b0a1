// The BCM2835's hardware random number generator, polled. Its first use
// warms it up (the generator's first results are thrown away, as the BCM2835
// needs) and starts it; from then on each word is read from its FIFO as it
// becomes available, each wait bounded by the system timer.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A word that does not come within this many microseconds is given up.
enum { RNG_TIMEOUT_US = 100000 };

// Fill words[0] to words[count - 1] from the generator, starting it first
// if it is not running (CTRL.RBGEN clear: the warm-up count goes to STATUS,
// then RBGEN is set). Returns count, or -1 if a word did not come within
// RNG_TIMEOUT_US (the words before it are stored). A count of 0 returns 0
// and touches nothing; a null words with a count above 0 returns -1 and
// touches nothing.
int32_t rng_read(uint32_t* words, uint32_t count);

#ifdef __cplusplus
}
#endif
