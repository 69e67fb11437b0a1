// A scripted system timer for the host tests: a 64-bit microsecond count
// behind CHI and CLO that moves on by a fixed step after every CLO read, so
// each clock reading a driver takes is one step later than the one before.
//
// Both halves show the count as it stands, so a CHI read that follows a CLO
// read can see the carry of the step in between, as on the board.
#pragma once

#include <cstdint>
#include <vector>

#include "drivers/bcm2835.h"
#include "tests/sim/simbus.h"

namespace sim {

class Clock {
public:
    // Installs itself on bus(); bus().reset() removes it.
    Clock(std::uint64_t start, std::uint64_t step) : now_(start), step_(step)
    {
        namespace t = bcm2835::systimer;
        bus().on_read(t::CHI, [this] { return static_cast<std::uint32_t>(now_ >> 32); });
        bus().on_read(t::CLO, [this] {
            readings_.push_back(now_);
            const auto lower = static_cast<std::uint32_t>(now_);
            now_ += step_;
            return lower;
        });
    }
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    std::uint64_t now() const { return now_; }
    std::uint64_t step() const { return step_; }
    // The full count at each CLO read, in order: the last one is the
    // timestamp that the last get_systime returned.
    const std::vector<std::uint64_t>& readings() const { return readings_; }

private:
    std::uint64_t now_;
    std::uint64_t step_;
    std::vector<std::uint64_t> readings_;
};

}  // namespace sim
