// The call chain printer's unwinder on fabricated images and stacks: a
// whole chain through each form of unwind entry, and stacks that end
// early, loop or point outside RAM, each ending the chain within its
// bounds. Every read goes through the regions' arrays, which ASan guards.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drivers/call_chain.h"

namespace {

constexpr std::uint32_t IMAGE = 0x8000;
constexpr std::uint32_t EXIDX = 0x8400;
constexpr std::uint32_t EXTAB = 0x8500;
constexpr std::uint32_t IMAGE_END = 0x8600;
constexpr std::uint32_t STACK = 0x6300000;

// Functions: a leaf (finish only), one that pushed {r4, lr}, main (sub sp,
// #8 after push {r4-r6, lr}; in the table, under a personality routine),
// one with a compact entry of personality 1 popping {r4, lr} by mask, and
// _start, which cannot be unwound.
constexpr std::uint32_t LEAF = 0x8000, PUSHER = 0x8100, MAIN = 0x8200, MASKED = 0x8280, START = 0x8300;

std::uint32_t prel31(std::uint32_t target, std::uint32_t at) { return (target - at) & 0x7FFF'FFFF; }

struct Fixture {
    std::vector<std::uint32_t> image = std::vector<std::uint32_t>((IMAGE_END - IMAGE) / 4, 0);
    std::vector<std::uint32_t> stack;
    chain_memory_t memory{};

    std::uint32_t& at(std::uint32_t address) { return image[(address - IMAGE) / 4]; }

    Fixture()
    {
        struct Entry {
            std::uint32_t function, data;
        };
        const Entry entries[] = {
            {LEAF, 0x80B0'B0B0},    // personality 0: finish
            {PUSHER, 0x80A8'B0B0},  // pop {r4, lr}
            {MAIN, 0},              // in the table
            {MASKED, 0},            // in the table
            {START, 1},             // cannot unwind
        };
        std::uint32_t e = EXIDX;
        for (const Entry& entry : entries) {
            at(e) = prel31(entry.function, e);
            at(e + 4) = entry.data;
            e += 8;
        }
        // main: a personality routine's address, then 1 more word of
        // instructions: vsp += 8; pop {r4-r6, lr}; finish.
        at(EXIDX + 2 * 8 + 4) = prel31(EXTAB, EXIDX + 2 * 8 + 4);
        at(EXTAB) = prel31(0x8380, EXTAB);
        at(EXTAB + 4) = 0x0101'AAB0;  // one word more; vsp += 8, pop r4-r6 and lr, finish
        at(EXTAB + 8) = 0xB0B0'B0B0;
        // masked: personality 1, one more word: vsp -= 4, vsp += 4, then
        // in that word pop {r4, lr} by its mask, finish.
        at(EXIDX + 3 * 8 + 4) = prel31(EXTAB + 16, EXIDX + 3 * 8 + 4);
        at(EXTAB + 16) = 0x8101'4000;
        at(EXTAB + 20) = 0x8401'B0B0;
        memory.image = {IMAGE, IMAGE_END, image.data()};
        memory.exidx_start = EXIDX;
        memory.exidx_end = EXIDX + 5 * 8;
    }

    void set_stack(std::vector<std::uint32_t> words)
    {
        stack = std::move(words);
        memory.stack = {STACK, STACK + 4 * static_cast<std::uint32_t>(stack.size()), stack.data()};
    }

    std::vector<std::uint32_t> chain(std::uint32_t pc, std::uint32_t lr, std::uint32_t sp, std::uint32_t max = 64)
    {
        std::uint32_t r[16] = {};
        r[13] = sp;
        r[14] = lr;
        r[15] = pc;
        std::vector<std::uint32_t> out(64, 0xDEAD'BEEF);
        const std::uint32_t n = lubench_call_chain(r, &memory, out.data(), max);
        EXPECT_LE(n, max);
        EXPECT_LE(n, static_cast<std::uint32_t>(CALL_CHAIN_MAX));
        for (std::uint32_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 0xDEAD'BEEFu) << "written past the count";
        out.resize(n);
        return out;
    }
};

// leaf <- pusher <- main <- masked <- _start: each call site (return
// address less 4), through every form of entry; _start ends it.
TEST(CallChain, WholeChainThroughEveryFormOfEntry)
{
    Fixture f;
    f.set_stack({
        0x4444, MAIN + 0x24,                         // pusher's {r4, lr}
        0, 0, 0x4, 0x5, 0x6, MASKED + 0x14,          // main's pad, {r4-r6, lr}
        0x4, START + 0x8,                            // masked's {r4, lr}
        0, 0,                                        // _start's
    });
    EXPECT_EQ(f.chain(LEAF + 0x10, PUSHER + 0x34, STACK),
              (std::vector<std::uint32_t>{LEAF + 0x10, PUSHER + 0x30, MAIN + 0x20, MASKED + 0x10, START + 4}));
    // At most max.
    EXPECT_EQ(f.chain(LEAF + 0x10, PUSHER + 0x34, STACK, 2), (std::vector<std::uint32_t>{LEAF + 0x10, PUSHER + 0x30}));
}

// The stack ends inside main's frame: main is the last.
TEST(CallChain, StackEndingEarlyEndsTheChain)
{
    Fixture f;
    f.set_stack({0x4444, MAIN + 0x24, 0, 0, 0x4});
    EXPECT_EQ(f.chain(LEAF + 0x10, PUSHER + 0x34, STACK),
              (std::vector<std::uint32_t>{LEAF + 0x10, PUSHER + 0x30, MAIN + 0x20}));
    // Nothing to read at all: the instruction alone.
    f.set_stack({});
    EXPECT_EQ(f.chain(PUSHER + 0x10, MAIN + 0x24, STACK), (std::vector<std::uint32_t>{PUSHER + 0x10}));
}

// Frames that loop: a leaf's return into itself leaves the stack pointer
// where it was, which only the first frame may (the leaf's caller shows,
// then the chain ends), and a stack of frames each returning into the same
// function ends within the chain's bound or the stack.
TEST(CallChain, LoopingFramesEndWithinBounds)
{
    Fixture f;
    f.set_stack({0, 0});
    EXPECT_EQ(f.chain(LEAF + 0x10, LEAF + 0x14, STACK), (std::vector<std::uint32_t>{LEAF + 0x10, LEAF + 0x10}));
    std::vector<std::uint32_t> frames;
    for (int i = 0; i < 200; ++i) frames.insert(frames.end(), {0x4444, PUSHER + 0x34});
    f.set_stack(frames);
    const std::vector<std::uint32_t> chain = f.chain(PUSHER + 0x30, 0, STACK);
    EXPECT_EQ(chain.size(), static_cast<std::size_t>(CALL_CHAIN_MAX));
    for (const std::uint32_t a : chain) EXPECT_EQ(a, PUSHER + 0x30);
}

// Addresses outside RAM: a stack pointer outside the stack, a return into
// nowhere, a program counter outside the image, a damaged index.
TEST(CallChain, AddressesOutsideEndTheChain)
{
    Fixture f;
    f.set_stack({0x4444, 0xFFFF'FFF0, 0, 0});
    EXPECT_EQ(f.chain(LEAF + 0x10, PUSHER + 0x34, 0xFFFF'FFF0), (std::vector<std::uint32_t>{LEAF + 0x10}));
    EXPECT_EQ(f.chain(LEAF + 0x10, PUSHER + 0x34, STACK - 8), (std::vector<std::uint32_t>{LEAF + 0x10}));
    EXPECT_EQ(f.chain(PUSHER + 0x10, 0, STACK), (std::vector<std::uint32_t>{PUSHER + 0x10}));
    EXPECT_EQ(f.chain(0x4000'0000, PUSHER + 0x34, STACK), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(f.chain(0, 0, 0), (std::vector<std::uint32_t>{}));
    // An index entry pointing its table far outside the image.
    f.at(EXIDX + 1 * 8 + 4) = 0x3000'0000;
    EXPECT_EQ(f.chain(PUSHER + 0x10, MAIN + 0x24, STACK), (std::vector<std::uint32_t>{PUSHER + 0x10}));
    // An index whose size is not whole entries is not searched.
    f.memory.exidx_end = EXIDX + 5 * 8 - 4;
    EXPECT_EQ(f.chain(LEAF + 0x10, PUSHER + 0x34, STACK), (std::vector<std::uint32_t>{LEAF + 0x10}));
}

}  // namespace
