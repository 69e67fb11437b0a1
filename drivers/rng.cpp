// Hardware random number generator: started once, then each word taken
// from its FIFO when STATUS shows one, each wait bounded by the system timer.
#include "drivers/rng.h"

#include <cstdint>

#include "drivers/bcm2835.h"
#include "drivers/mmio.h"
#include "drivers/timer.h"

namespace {

namespace reg = bcm2835::rng;

constexpr std::uint64_t TIMEOUT_US = RNG_TIMEOUT_US;

bool word_waiting() { return (mmio::read(reg::STATUS) >> reg::STATUS_WORDS_SHIFT) != 0; }

// The timer is read once before the first poll and after each poll that
// finds the FIFO empty; a word already waiting is never lost to the time-out.
bool wait_for_word()
{
    const std::uint64_t deadline = get_systime() + TIMEOUT_US;
    while (!word_waiting())
        if (get_systime() >= deadline) return false;
    return true;
}

}  // namespace

int32_t rng_read(uint32_t* words, uint32_t count)
{
    if (count == 0) return 0;
    if (words == nullptr) return -1;
    // The warm-up count is set while the generator is stopped: the results
    // it throws away are its first after RBGEN.
    if ((mmio::read(reg::CTRL) & reg::CTRL_RBGEN) == 0) {
        mmio::write(reg::STATUS, reg::WARMUP_COUNT);
        mmio::write(reg::CTRL, reg::CTRL_RBGEN);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!wait_for_word()) return -1;
        words[i] = mmio::read(reg::DATA);
    }
    return static_cast<int32_t>(count);
}
