// Bring-up and the trace image's driver calls on the simulated bus, against
// the expected traces that the emulator test holds the built images to.
#include <gtest/gtest.h>

#include <cstddef>

#include "drivers/bcm2835.h"
#include "startup/bringup.h"
#include "startup/startup.h"
#include "tests/image/driver_calls.h"
#include "tests/sim/clearbss_standin.h"
#include "tests/sim/expected_traces.h"
#include "tests/sim/simbus.h"

namespace {

using namespace sim;
namespace spi = bcm2835::spi0;
namespace bsc = bcm2835::bsc1;

// As in QEMU, whose placeholders for these controllers read 0 whatever was
// written.
void controllers_read_zero()
{
    for (mmio::Address reg : {spi::CS, spi::FIFO, spi::CLK, bsc::C, bsc::S, bsc::DLEN, bsc::A, bsc::FIFO, bsc::DIV})
        bus().on_read(reg, [] { return 0u; });
}

TEST(ImageTraces, BringupClearsTheDataFirstThenMakesTheExpectedAccesses)
{
    bus().reset();
    bringup();
    EXPECT_EQ(clear_bss_record().calls, 1);
    EXPECT_EQ(clear_bss_record().accesses_before, 0u);
    EXPECT_EQ(bus().trace(), expect::bringup()) << to_string(bus().trace());
}

TEST(ImageTraces, DriverCallsAfterBringupMakeTheExpectedAccesses)
{
    bus().reset();
    controllers_read_zero();
    bringup();
    bus().clear_trace();
    driver_calls();
    EXPECT_EQ(bus().trace(), expect::driver_calls()) << to_string(bus().trace());
}

}  // namespace
