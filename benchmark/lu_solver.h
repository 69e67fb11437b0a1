// The benchmark's linear system and its solver.
//
// A (192 x 192, row-major) and b are initialised data: A[i][j] = 192 - max(i, j)
// and b[i] = the sum of row i, so the exact solution is x = (1, ..., 1).
// myLUsolver factors A in place (Doolittle, no pivoting), then solves
// L c = b and U x = c. The solve destroys A: one call per load of the image.
#pragma once

#include <cstddef>

namespace lubench {
inline constexpr std::size_t N = 192;  // order of the system
}

extern "C" {

extern double A[lubench::N][lubench::N];  // L (below the diagonal) and U after the solve
extern double b[lubench::N];              // right-hand side, never written
extern double c[lubench::N];              // L c = b
extern double x[lubench::N];              // U x = c: the solution

// Factor A in place and solve for c and x. Needs the floating-point unit on.
void myLUsolver(void);

}
