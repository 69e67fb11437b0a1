/*
 * Clears no memory: clearBss only updates one static record, which keeps its counts until a test
 * reassigns it.
 */
#include "tests/sim/clearbss_standin.h"

#include "startup/startup.h"
#include "tests/sim/simbus.h"

namespace sim {

ClearBssRecord& clear_bss_record()
{
    static ClearBssRecord record;
    return record;
}

}  // namespace sim

extern "C" void clearBss(void)
{
    sim::ClearBssRecord& record = sim::clear_bss_record();
    ++record.calls;
    record.accesses_before = sim::bus().trace().size();
}
