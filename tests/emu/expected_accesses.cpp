// Prints an expected register trace for the emulator tests, one access a
// line: R or W, address, value, register name.
//   expected_accesses bringup|driver-calls
#include <cstdio>
#include <cstring>

#include "tests/sim/expected_traces.h"

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        sim::Trace (*build)();
    } sequences[] = {{"bringup", sim::expect::bringup}, {"driver-calls", sim::expect::driver_calls}};

    for (const auto& s : sequences) {
        if (argc != 2 || std::strcmp(argv[1], s.name) != 0) continue;
        for (const sim::Access& a : s.build())
            std::printf("%c 0x%08X 0x%08X %s\n", a.op == sim::Op::Read ? 'R' : 'W', a.reg, a.value,
                        sim::register_name(a.reg).c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: %s bringup|driver-calls\n", argv[0]);
    return 2;
}
