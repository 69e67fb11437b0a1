#include "benchmark/reference_loops.h"

#include "benchmark/lu_solver.h"

// The plain loops of the algorithm: the host's solver, and on the board the
// reference the benchmark measures the kernel against (same flags).
//
// Every operation is one rounded binary64 operation, in the order below; the
// build forbids contraction, so each product is rounded before it is
// subtracted. The order of pivots, the reciprocal-times-entry multipliers,
// ascending j in both substitutions and the true divisions of the back
// substitution fix the results bit for bit.
using lubench::N;

// Right-looking factorisation, in place: L below the diagonal, U on and above.
void reference_factor(void)
{
    for (std::size_t k = 0; k + 1 < N; ++k) {
        const double r = 1.0 / A[k][k];
        for (std::size_t i = k + 1; i < N; ++i) A[i][k] = A[i][k] * r;
        for (std::size_t i = k + 1; i < N; ++i) {
            const double m = A[i][k];
            for (std::size_t j = k + 1; j < N; ++j) A[i][j] = A[i][j] - A[k][j] * m;
        }
    }
}

// Forward substitution with the unit lower triangle.
void reference_forward(void)
{
    c[0] = b[0];
    for (std::size_t i = 1; i < N; ++i) {
        double s = b[i];
        for (std::size_t j = 0; j < i; ++j) s = s - A[i][j] * c[j];
        c[i] = s;
    }
}

// Back substitution: the pivot divides.
void reference_backward(void)
{
    x[N - 1] = c[N - 1] / A[N - 1][N - 1];
    for (std::size_t i = N - 1; i-- > 0;) {
        double s = c[i];
        for (std::size_t j = i + 1; j < N; ++j) s = s - A[i][j] * x[j];
        x[i] = s / A[i][i];
    }
}

void reference_LUsolver(void)
{
    reference_factor();
    reference_forward();
    reference_backward();
}
