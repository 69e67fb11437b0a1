// System timer: the BCM2835's free-running 64-bit microsecond counter, read as
// two 32-bit halves.
#include "drivers/timer.h"

#include <cstdint>
#include <climits>

#include "drivers/bcm2835.h"
#include "drivers/mmio.h"

namespace {

namespace reg = bcm2835::systimer;

constexpr int HALF_BITS = sizeof(std::uint32_t) * CHAR_BIT;

constexpr std::uint64_t join(std::uint32_t upper, std::uint32_t lower)
{
    return (std::uint64_t{upper} << HALF_BITS) | lower;
}
static_assert(join(6, 3) == 0x6'0000'0003);

}  // namespace

void init_syst(void)
{
    // CHI and CLO are read-only on the BCM2835: these writes do not reset the
    // count, which goes on from wherever it stood. Nothing relies on it
    // starting at zero.
    mmio::write(reg::CHI, 0);
    mmio::write(reg::CLO, 0);
}

uint64_t get_systime(void)
{
    // CLO carries into CHI every 2^32 µs. If CHI changed around the CLO read,
    // the carry happened in between; the carry just happened, so the next
    // one is 71 minutes away and a second CHI, CLO pair belongs together.
    const std::uint32_t upper = mmio::read(reg::CHI);
    const std::uint32_t lower = mmio::read(reg::CLO);
    if (mmio::read(reg::CHI) == upper) return join(upper, lower);
    const std::uint32_t upper_again = mmio::read(reg::CHI);
    return join(upper_again, mmio::read(reg::CLO));
}
