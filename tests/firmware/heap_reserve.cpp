// The heap spares the stack: malloc fills the whole heap, down to blocks of
// 64 bytes, until it returns null; every block gets a pattern of its own.
// Then a call chain takes 1.5 MiB of the 2 MiB stack reserve this image
// sets (STACK_SIZE), and every block is checked again. With a heap that
// grows up to the stack pointer, the chain overwrites the last blocks.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "runtime/heap.h"

extern "C" char __stack_limit[];

namespace {

constexpr size_t LARGEST = 1024 * 1024;
constexpr size_t SMALLEST = 64;
constexpr int MAX_BLOCKS = 1024;
constexpr int FRAMES = 96;
constexpr size_t FRAME_BYTES = 16 * 1024;  // 96 frames: 1.5 MiB

struct Block {
    uint32_t* words;
    size_t count;
};

Block blocks[MAX_BLOCKS];
int block_count;

uint32_t pattern(const uint32_t* word) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word)) ^ 0xA5C3'5A3Cu; }

uintptr_t lowest_sp = UINTPTR_MAX;

// Each frame fills a local array, so the chain really writes its stack.
__attribute__((noinline)) uint32_t descend(int depth)
{
    volatile uint32_t frame[FRAME_BYTES / sizeof(uint32_t)];
    for (auto& w : frame) w = static_cast<uint32_t>(depth);
    uintptr_t sp;
    asm volatile("mov %0, sp" : "=r"(sp));
    if (sp < lowest_sp) lowest_sp = sp;
    const uint32_t below = depth > 1 ? descend(depth - 1) : 0;
    return below + frame[depth];
}

}  // namespace

int main()
{
    bool refused = false;
    for (size_t size = LARGEST; size >= SMALLEST && block_count < MAX_BLOCKS; size /= 2) {
        while (block_count < MAX_BLOCKS) {
            auto* words = static_cast<uint32_t*>(malloc(size));
            if (!words) {
                refused = true;
                break;
            }
            blocks[block_count++] = {words, size / sizeof(uint32_t)};
            for (size_t i = 0; i < size / sizeof(uint32_t); ++i) words[i] = pattern(words + i);
        }
    }
    const auto limit = reinterpret_cast<uintptr_t>(__heap_limit);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    printf("heap full: malloc returned null %s, %d blocks\n", refused ? "yes" : "no", block_count);
    printf("heap end %s the limit\n", end <= limit && limit - end < 8192 ? "just below" : "away from");

    const uint32_t sum = descend(FRAMES);
    printf("call chain: %d frames, within the reserve %s\n", FRAMES,
           lowest_sp >= reinterpret_cast<uintptr_t>(__stack_limit) && sum != 0 ? "yes" : "no");

    int damaged = 0;
    for (int b = 0; b < block_count; ++b) {
        for (size_t i = 0; i < blocks[b].count; ++i) {
            if (blocks[b].words[i] != pattern(blocks[b].words + i)) {
                ++damaged;
                break;
            }
        }
    }
    printf("heap blocks damaged: %d\n", damaged);
    return 0;
}
