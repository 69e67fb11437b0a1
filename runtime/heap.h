// The heap of firmware images built with lubench_add_firmware: it grows from
// __heap_start, above the zero-initialised data and the interrupt stacks, up
// to __heap_limit, which lies the
// stack's reserve (__stack_size) and a 1 MiB guard below the stack top, so
// that no call chain within the reserve can reach a heap block.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Linker-defined addresses of startup/firmware.ld (no storage).
extern char __heap_start[];  // the heap's first byte
extern char __heap_limit[];  // first byte the heap may not use

// The program break of firmware images (through sbrk, picolibc's malloc): moves the
// break by increment bytes and returns the old one. A break above
// __heap_limit or below __heap_start is refused: (void*)-1, errno ENOMEM,
// nothing moves, so malloc returns null.
void* _sbrk(ptrdiff_t increment);

// picolibc's name for it, which its malloc calls: _sbrk.
void* sbrk(ptrdiff_t increment);

#ifdef __cplusplus
}
#endif
