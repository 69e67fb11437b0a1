// The benchmark's data set, computed by the compiler and stored as initialised
// data: nothing runs at start-up to build it.
#include "benchmark/lu_solver.h"

namespace lubench::dataset {

struct Matrix {
    double m[N][N];
};
struct Vector {
    double v[N];
};

// Row i holds 192 - i up to the diagonal and 192 - j beyond it: a symmetric
// matrix whose row 0 and diagonal both run 192, 191, ..., 1.
constexpr double entry(std::size_t i, std::size_t j) { return double(N - (i > j ? i : j)); }

constexpr Matrix matrix()
{
    Matrix a{};
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j) a.m[i][j] = entry(i, j);
    return a;
}

// Row sums, so that A (1, ..., 1) = b. Integers below 2^53: exact.
constexpr Vector row_sums()
{
    Vector s{};
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j) s.v[i] += entry(i, j);
    return s;
}

static_assert(row_sums().v[0] == 18528 && row_sums().v[N - 1] == 192);
static_assert(row_sums().v[1] == double((N - 1) * (1 + N + 1) / 2));

}  // namespace lubench::dataset

// The arrays are declared as double[192][192] and double[192]; the assembler
// names bind these constant-initialised objects of the same size and layout to
// those symbols. No constructor runs.
constinit lubench::dataset::Matrix A_data asm("A") = lubench::dataset::matrix();
constinit lubench::dataset::Vector b_data asm("b") = lubench::dataset::row_sums();

static_assert(sizeof(A_data) == sizeof(A) && sizeof(b_data) == sizeof(b));

double c[lubench::N];
double x[lubench::N];
