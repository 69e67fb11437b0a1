// The ARM1176JZF-S's level 1 data cache as the memory profiler models it:
// 16 KiB, 4 ways of 128 sets, 32-byte lines, write-back, read-allocate only
// (a store that misses goes to memory and allocates nothing). A line fill
// takes the lowest invalid way of its set if there is one; otherwise the
// victim is chosen as SCTLR.RR selects: round-robin with one counter shared
// by all sets (it advances at each eviction), or a pseudo-random way from a
// fixed-seed generator, so that a profile repeats. A dirty victim is written
// back. Pure: built for the host tests and into the QEMU plugin.
#pragma once

#include <cstdint>

namespace memprof {

enum class Replacement { round_robin, random };

struct CacheCounts {
    std::uint64_t read_hits = 0;     // load accesses found in a line
    std::uint64_t read_misses = 0;   // load accesses that filled a line
    std::uint64_t write_hits = 0;    // store accesses that dirtied a line
    std::uint64_t write_misses = 0;  // store accesses that went to memory
    std::uint64_t write_backs = 0;   // dirty lines evicted
    // A line fill is one per read miss.
};

class L1DataCache {
public:
    static constexpr unsigned LINE_BYTES = 32;
    static constexpr unsigned WAYS = 4;
    static constexpr unsigned SETS = 16 * 1024 / (WAYS * LINE_BYTES);

    explicit L1DataCache(Replacement replacement);

    // One access of size bytes at address; an access across a line boundary
    // counts once for each line it touches.
    void read(std::uint32_t address, unsigned size);
    void write(std::uint32_t address, unsigned size);

    const CacheCounts& counts() const { return counts_; }

    // The way that holds address's line, or -1.
    int way_of(std::uint32_t address) const;
    // Whether address's line is held and dirty.
    bool dirty(std::uint32_t address) const;

private:
    struct Line {
        bool valid = false;
        bool dirty = false;
        std::uint32_t tag = 0;
    };

    void read_line(std::uint32_t line);
    void write_line(std::uint32_t line);
    unsigned victim(unsigned set);

    Replacement replacement_;
    Line lines_[SETS][WAYS];
    unsigned round_robin_ = 0;     // the next victim, for every set
    std::uint32_t random_ = 1;     // xorshift32 state
    CacheCounts counts_;
};

}  // namespace memprof
