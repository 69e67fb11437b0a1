/*
 * Counts hits, misses and write-backs of a set-associative data cache from addresses alone,
 * holding no data. Accesses are split into lines, which are looked up by set and tag. Only read
 * misses bring a line in, displacing the way victim picks; a write marks a line it hits as dirty.
 */
#include "tools/memprof/l1_dcache.h"

namespace memprof {

namespace {
// Fixed, so the same accesses give the same counts. It must not be 0, which the shifts in victim
// would never leave.
constexpr std::uint32_t RANDOM_SEED = 0x1176'1176;
}

L1DataCache::L1DataCache(Replacement replacement) : replacement_(replacement), random_(RANDOM_SEED) {}

// An access across a line boundary counts once per line, and size 0 counts as one byte.
void L1DataCache::read(std::uint32_t address, unsigned size)
{
    const std::uint32_t last = (address + (size ? size - 1 : 0)) / LINE_BYTES;
    for (std::uint32_t line = address / LINE_BYTES; line <= last; ++line) read_line(line);
}

void L1DataCache::write(std::uint32_t address, unsigned size)
{
    const std::uint32_t last = (address + (size ? size - 1 : 0)) / LINE_BYTES;
    for (std::uint32_t line = address / LINE_BYTES; line <= last; ++line) write_line(line);
}

void L1DataCache::read_line(std::uint32_t line)
{
    const unsigned set = line % SETS;
    const std::uint32_t tag = line / SETS;
    for (Line& l : lines_[set]) {
        if (l.valid && l.tag == tag) {
            ++counts_.read_hits;
            return;
        }
    }
    ++counts_.read_misses;
    Line& l = lines_[set][victim(set)];
    // A dirty line costs its write-back here, when it is displaced, not when it is written.
    if (l.valid && l.dirty) ++counts_.write_backs;
    l = Line{true, false, tag};
}

void L1DataCache::write_line(std::uint32_t line)
{
    const unsigned set = line % SETS;
    const std::uint32_t tag = line / SETS;
    for (Line& l : lines_[set]) {
        if (l.valid && l.tag == tag) {
            ++counts_.write_hits;
            l.dirty = true;
            return;
        }
    }
    ++counts_.write_misses;  // no allocation on a write miss
}

// Empty ways are filled first, without advancing either replacement state. round_robin_ is shared
// by all sets, so a miss in one set moves the next choice in another.
unsigned L1DataCache::victim(unsigned set)
{
    for (unsigned way = 0; way < WAYS; ++way) {
        if (!lines_[set][way].valid) return way;
    }
    if (replacement_ == Replacement::round_robin) {
        const unsigned way = round_robin_;
        round_robin_ = (round_robin_ + 1) % WAYS;
        return way;
    }
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_ % WAYS;
}

// Leaves counts and replacement state untouched, so asking does not disturb a simulation.
int L1DataCache::way_of(std::uint32_t address) const
{
    const std::uint32_t line = address / LINE_BYTES;
    const unsigned set = line % SETS;
    for (unsigned way = 0; way < WAYS; ++way) {
        const Line& l = lines_[set][way];
        if (l.valid && l.tag == line / SETS) return int(way);
    }
    return -1;
}

bool L1DataCache::dirty(std::uint32_t address) const
{
    const int way = way_of(address);
    return way >= 0 && lines_[(address / LINE_BYTES) % SETS][way].dirty;
}

}  // namespace memprof
