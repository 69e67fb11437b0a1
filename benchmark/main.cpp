// The benchmark: bring the board up, time one solve, print the report.
#include <stdint.h>
#include <stdio.h>

#include "benchmark/lu_solver.h"
#include "drivers/timer.h"
#include "startup/bringup.h"
#include "startup/startup.h"

namespace {
constexpr int PREAMBLE_SPACES = 100;
constexpr int LINE_CAPACITY = 260;  // "difference: " and 20 digits and a sign fit many times
}  // namespace

int main(void)
{
    bringup();
    // newlib's formatted output uses VFP registers on every call.
    enable_fpu();
    start_l1cache();

    // The first output sets standard output up (its buffer comes from the
    // heap) and the line feed pushes it to the UART, all before the clock starts.
    for (int i = 0; i < PREAMBLE_SPACES; ++i) printf(" ");
    printf("\n");

    const uint64_t start = get_systime();
    myLUsolver();
    const uint64_t end = get_systime();

    printf("x:\n");
    for (double value : x) printf("% 2.2f ", value);
    printf("\n");

    char line[LINE_CAPACITY];
    sprintf(line, "start time: %lld\n", static_cast<long long>(start));
    printf("%s", line);
    sprintf(line, "end time: %lld\n", static_cast<long long>(end));
    printf("%s", line);
    sprintf(line, "difference: %lld\n", static_cast<long long>(end - start));
    printf("%s", line);
    return 0;
}
