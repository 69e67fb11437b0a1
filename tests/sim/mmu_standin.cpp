/*
 * Appends each requested range to one shared record and returns the answer that record currently
 * holds.
 */
#include "tests/sim/mmu_standin.h"

#include "startup/mmu.h"

namespace sim {

MmuRecord& mmu_record()
{
    static MmuRecord record;
    return record;
}

}  // namespace sim

bool mmu_share_videocore_memory(uint32_t address, uint32_t bytes)
{
    sim::mmu_record().shared.emplace_back(address, bytes);
    return sim::mmu_record().answer;
}
