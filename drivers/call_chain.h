// The chain of calls that led to a fault or a panic, found from the ARM
// exception-handling index (.ARM.exidx) and its unwind table (.ARM.extab),
// which firmware images keep and their units are compiled to carry
// (-funwind-tables, which changes no instruction). The tables describe each
// function's frame exactly, whatever the optimiser did, where frame
// records would need a frame pointer in every unit (a register and three
// instructions per call) and still miss the C library's code.
//
// Pure: memory is reached only through the regions given, every word read
// checked against its region first, so a damaged stack, a loop of frames or
// an address outside RAM ends the chain early but never faults.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A block of memory the unwinder may read: the words of [start, end), held
// at words (on the board, the memory itself).
typedef struct {
    uint32_t start;
    uint32_t end;
    const uint32_t* words;
} chain_region_t;

typedef struct {
    chain_region_t image;  // code, constants and the unwind tables
    uint32_t exidx_start;  // the index: pairs of words, sorted by function
    uint32_t exidx_end;
    chain_region_t stack;  // the stack the frames are on
} chain_memory_t;

// At most this many addresses in a chain.
enum { CALL_CHAIN_MAX = 32 };

// Unwind from the core's registers r0-r15 (r15 the instruction that
// faulted or is running). Stores, in order, that instruction's address,
// then the address of each call that led to it (a return address less 4):
// at most max, and only addresses within the image. Stops at a function the
// index does not cover or marks as the end, at a frame outside the stack
// region or below the one before, or at a table it cannot read. Returns
// the number stored.
uint32_t lubench_call_chain(const uint32_t registers[16], const chain_memory_t* memory, uint32_t* addresses,
                            uint32_t max);

#ifdef __cplusplus
}
#endif
