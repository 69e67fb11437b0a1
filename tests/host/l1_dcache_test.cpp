// The profiler's model of the ARM1176's data cache against sequences worked
// by hand. Addresses 4 KiB apart share a set (128 sets of 32-byte lines).
#include <gtest/gtest.h>

#include <cstdint>

#include "tools/memprof/l1_dcache.h"

namespace {

using memprof::L1DataCache;
using memprof::Replacement;

constexpr std::uint32_t WAY_STRIDE = 4096;  // the next line of the same set
constexpr std::uint32_t SET0 = 0x10000;     // set 0
constexpr std::uint32_t SET1 = SET0 + 32;   // set 1

std::uint32_t in_set(std::uint32_t base, unsigned n) { return base + n * WAY_STRIDE; }

// A load that misses fills the line; the rest of the line then hits, the
// next line misses; an access across a boundary counts for both lines.
TEST(L1DataCache, ReadsFillLinesAndHitWithinThem)
{
    L1DataCache cache(Replacement::round_robin);
    cache.read(SET0, 8);
    cache.read(SET0 + 8, 8);
    cache.read(SET0 + 31, 1);
    cache.read(SET1, 4);
    cache.read(SET1 + 28, 8);  // lines 1 and 2
    EXPECT_EQ(cache.counts().read_misses, 3u);
    EXPECT_EQ(cache.counts().read_hits, 3u);
    EXPECT_EQ(cache.way_of(SET0 + 16), 0);
    EXPECT_EQ(cache.way_of(SET1 + 32), 0);
}

// Read-allocate only: a store that misses goes to memory and leaves the
// cache as it was; a store that hits dirties the line, which is written back
// when evicted, and a clean victim is not.
TEST(L1DataCache, StoresAllocateNothingAndDirtyLinesAreWrittenBack)
{
    L1DataCache cache(Replacement::round_robin);
    cache.write(SET0, 8);
    EXPECT_EQ(cache.way_of(SET0), -1);
    EXPECT_EQ(cache.counts().write_misses, 1u);

    for (unsigned n = 0; n < 4; ++n) cache.read(in_set(SET0, n), 8);  // ways 0-3
    cache.write(in_set(SET0, 0) + 24, 8);
    EXPECT_TRUE(cache.dirty(in_set(SET0, 0)));
    EXPECT_FALSE(cache.dirty(in_set(SET0, 1)));
    EXPECT_EQ(cache.counts().write_hits, 1u);

    cache.read(in_set(SET0, 4), 8);  // evicts way 0, dirty
    EXPECT_EQ(cache.counts().write_backs, 1u);
    EXPECT_EQ(cache.way_of(in_set(SET0, 0)), -1);
    EXPECT_FALSE(cache.dirty(in_set(SET0, 4)));
    cache.read(in_set(SET0, 5), 8);  // evicts way 1, clean
    EXPECT_EQ(cache.counts().write_backs, 1u);
    EXPECT_EQ(cache.counts().read_misses, 6u);
}

// Round-robin: an invalid way is taken first and leaves the counter alone;
// one counter serves every set and advances at each eviction.
TEST(L1DataCache, RoundRobinTakesInvalidWaysFirstWithOneCounterForAllSets)
{
    L1DataCache cache(Replacement::round_robin);
    for (unsigned n = 0; n < 4; ++n) cache.read(in_set(SET0, n), 8);
    for (unsigned n = 0; n < 2; ++n) cache.read(in_set(SET1, n), 8);
    struct Step {
        std::uint32_t address;
        int way;             // where its line goes
        std::uint32_t gone;  // the line it evicts, or 0
    };
    const Step steps[] = {
        {in_set(SET0, 4), 0, in_set(SET0, 0)},  // counter 0 -> 1
        {in_set(SET1, 2), 2, 0},                // invalid way 2; counter stays 1
        {in_set(SET1, 3), 3, 0},                // invalid way 3
        {in_set(SET1, 4), 1, in_set(SET1, 1)},  // counter 1 -> 2, shared with set 0
        {in_set(SET0, 5), 2, in_set(SET0, 2)},  // counter 2 -> 3
        {in_set(SET0, 6), 3, in_set(SET0, 3)},  // counter 3 -> 0
        {in_set(SET0, 7), 0, in_set(SET0, 4)},
    };
    for (const Step& s : steps) {
        cache.read(s.address, 8);
        EXPECT_EQ(cache.way_of(s.address), s.way) << std::hex << s.address;
        if (s.gone) {
            EXPECT_EQ(cache.way_of(s.gone), -1) << std::hex << s.gone;
        }
    }
    EXPECT_EQ(cache.way_of(in_set(SET1, 0)), 0);
}

// Random: invalid ways first as well; after that every way is a victim
// sometimes, in the same order on every run.
TEST(L1DataCache, RandomTakesInvalidWaysFirstThenRepeatableVictims)
{
    L1DataCache one(Replacement::random), two(Replacement::random);
    for (unsigned n = 0; n < 4; ++n) {
        one.read(in_set(SET0, n), 8);
        EXPECT_EQ(one.way_of(in_set(SET0, n)), int(n));
    }
    for (unsigned n = 0; n < 4; ++n) two.read(in_set(SET0, n), 8);
    unsigned chosen[4] = {};
    for (unsigned n = 4; n < 200; ++n) {
        one.read(in_set(SET0, n), 8);
        two.read(in_set(SET0, n), 8);
        const int way = one.way_of(in_set(SET0, n));
        ASSERT_GE(way, 0);
        ASSERT_EQ(two.way_of(in_set(SET0, n)), way);
        ++chosen[way];
    }
    for (unsigned way = 0; way < 4; ++way) EXPECT_GT(chosen[way], 20u) << "way " << way;
    EXPECT_EQ(one.counts().read_misses, 200u);
}

}  // namespace
