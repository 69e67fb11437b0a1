// A stand-in for the start-up's mmu_share_videocore_memory, for host tests
// of the framebuffer: it records each range asked for and answers as told.
// Link tests/sim/mmu_standin.cpp in place of startup/mmu.cpp.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace sim {

struct MmuRecord {
    bool answer = true;  // what the next calls return
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shared;  // address, bytes of each call
};

// What the stand-in has recorded; assign {} to start afresh.
MmuRecord& mmu_record();

}  // namespace sim
