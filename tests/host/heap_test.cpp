// The heap of firmware images (runtime/heap.cpp) between stand-ins for the
// link's __heap_start and __heap_limit: every request either fits entirely
// between them or is refused with ENOMEM and moves nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "runtime/heap.h"
#include "startup/startup.h"

namespace {
constexpr ptrdiff_t HEAP_BYTES = 4096;
}  // namespace

// The memory above the zero-initialised data and the interrupt stacks, and a
// limit HEAP_BYTES into it, as startup/firmware.ld places them.
extern "C" {
alignas(8) char __heap_start[2 * HEAP_BYTES];
}
asm(".globl __heap_limit\n.set __heap_limit, __heap_start + 4096");
static_assert(HEAP_BYTES == 4096, "the asm above places the limit");

namespace {

char* const floor_ = __heap_start;
char* const limit = __heap_limit;
void* const REFUSED = reinterpret_cast<void*>(-1);

char* current_break() { return static_cast<char*>(_sbrk(0)); }

class Heap : public ::testing::Test {
protected:
    // Each case starts with the break where the case says.
    void SetUp() override { _sbrk(floor_ - current_break()); }
};

TEST(HeapAtLoad, StartsAtTheHeapStart)
{
    EXPECT_EQ(current_break(), floor_);
    EXPECT_EQ(limit - floor_, HEAP_BYTES);
}

struct Request {
    const char* what;
    ptrdiff_t start;      // break before, from __heap_start
    ptrdiff_t increment;
    bool granted;
};

constexpr Request REQUESTS[] = {
    {"nothing", 100, 0, true},
    {"up to the limit exactly", 0, HEAP_BYTES, true},
    {"from just below up to the limit", HEAP_BYTES - 8, 8, true},
    {"one byte past the limit", 0, HEAP_BYTES + 1, false},
    {"one byte at the limit", HEAP_BYTES, 1, false},
    {"more than the address space holds", 16, PTRDIFF_MAX, false},
    {"back to __heap_start exactly", 256, -256, true},
    {"one byte below __heap_start", 256, -257, false},
    {"the most negative increment", 256, PTRDIFF_MIN, false},
};

TEST_F(Heap, EachRequestFitsBetweenTheEndOfTheDataAndTheLimitOrMovesNothing)
{
    for (const Request& r : REQUESTS) {
        SCOPED_TRACE(r.what);
        SetUp();
        ASSERT_EQ(_sbrk(r.start), floor_);
        errno = 0;
        void* const result = _sbrk(r.increment);
        if (r.granted) {
            EXPECT_EQ(result, floor_ + r.start) << "the old break is returned";
            EXPECT_EQ(current_break(), floor_ + r.start + r.increment);
            EXPECT_EQ(errno, 0);
        } else {
            EXPECT_EQ(result, REFUSED);
            EXPECT_EQ(errno, ENOMEM);
            EXPECT_EQ(current_break(), floor_ + r.start) << "a refused request moves nothing";
        }
    }
}

TEST_F(Heap, AFullHeapStaysFullAndShrinksAgain)
{
    ASSERT_EQ(_sbrk(HEAP_BYTES), floor_);
    for (ptrdiff_t step : {1, 8, 4096}) EXPECT_EQ(_sbrk(step), REFUSED) << step;
    EXPECT_EQ(_sbrk(-HEAP_BYTES), limit);
    EXPECT_EQ(current_break(), floor_);
}

}  // namespace
