// A stand-in for the image's clearBss, for host tests of the bring-up
// sequences: it records that it ran and how many register accesses came
// before it (clearing must come first). Link tests/sim/clearbss_standin.cpp
// in place of startup/clearbss.cpp.
#pragma once

#include <cstddef>

namespace sim {

struct ClearBssRecord {
    int calls = 0;
    std::size_t accesses_before = 0;  // bus accesses before the last call
};

// What the stand-in has recorded; assign {} to start afresh.
ClearBssRecord& clear_bss_record();

}  // namespace sim
