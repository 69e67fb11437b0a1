// The test image: what only the processor can show, checked on the processor.
#pragma once

#include <stdint.h>

// Facts gathered before the VFP unit is on (and before any output).
struct EarlyFacts {
    uint32_t cpacr_before, cpacr_after, fpexc_after;
    uint32_t sctlr_before, sctlr_started, sctlr_stopped;
    uint32_t bss_words, bss_nonzero_after_clear;
    uint32_t below_bss_sentinel_kept, heap_start_sentinel_kept;
};

extern "C" void run_checks(const EarlyFacts* facts);
