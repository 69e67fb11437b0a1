// Writes the host solver's results for the emulator tests: A, b, c and x
// after one myLUsolver, as raw little-endian doubles in that order.
#include <cstdio>

#include "benchmark/lu_solver.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    myLUsolver();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    const bool ok = std::fwrite(A, sizeof A, 1, out) == 1 && std::fwrite(b, sizeof b, 1, out) == 1 &&
                    std::fwrite(c, sizeof c, 1, out) == 1 && std::fwrite(x, sizeof x, 1, out) == 1;
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
