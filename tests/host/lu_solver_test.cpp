// The solver, bit for bit, with the fixed data set. The same checks are run on
// two faulty solvers (a fused multiply-add, division by the pivot) to show
// that they catch what the printed report cannot: both faults print the same
// report, and only the bit patterns differ.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/lu_solver.h"

namespace {

using lubench::N;

// Comparing patterns rather than values separates neighbouring doubles, and also 0.0 from -0.0,
// which compare equal as doubles.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The memcpy calls take their sizes from the global arrays, so each member must keep the element
// type and shape of its global. With N = 192 one object is close to 300 KB.
struct System {
    double A[N][N];
    double b[N];
    double c[N];
    double x[N];
};

// The globals as loaded, captured during static initialisation, before any test runs.
const std::unique_ptr<System> pristine = [] {
    auto s = std::make_unique<System>();
    std::memcpy(s->A, A, sizeof A);
    std::memcpy(s->b, b, sizeof b);
    std::memcpy(s->c, c, sizeof c);
    std::memcpy(s->x, x, sizeof x);
    return s;
}();

enum class Fault { None, FusedMultiplyAdd, DivideByPivot };

// The algorithm written out plainly, with an optional fault.
void solve(System& s, Fault fault)
{
    // std::fma rounds once, after the exact product has been added. The plain form is written to
    // round the product first and then the difference, so the last bits can differ.
    auto mul_sub = [fault](double acc, double p, double q) {
        return fault == Fault::FusedMultiplyAdd ? std::fma(-p, q, acc) : acc - p * q;
    };
    // Elimination without row exchanges, in place: multipliers replace the entries below the
    // diagonal, and U stays on and above it. The unit diagonal of L is not stored.
    for (std::size_t k = 0; k + 1 < N; ++k) {
        const double r = 1.0 / s.A[k][k];
        for (std::size_t i = k + 1; i < N; ++i)
            s.A[i][k] = fault == Fault::DivideByPivot ? s.A[i][k] / s.A[k][k] : s.A[i][k] * r;
        // Column k must already hold its multipliers, because each row's update reads s.A[i][k].
        for (std::size_t i = k + 1; i < N; ++i)
            for (std::size_t j = k + 1; j < N; ++j)
                s.A[i][j] = mul_sub(s.A[i][j], s.A[k][j], s.A[i][k]);
    }
    s.c[0] = s.b[0];
    for (std::size_t i = 1; i < N; ++i) {
        double acc = s.b[i];
        for (std::size_t j = 0; j < i; ++j) acc = mul_sub(acc, s.A[i][j], s.c[j]);
        s.c[i] = acc;
    }
    s.x[N - 1] = s.c[N - 1] / s.A[N - 1][N - 1];
    // The test sees i before the decrement and the body after it, so rows N-2 down to 0 are
    // visited and the unsigned index is never used after wrapping.
    for (std::size_t i = N - 1; i-- > 0;) {
        double acc = s.c[i];
        for (std::size_t j = i + 1; j < N; ++j) acc = mul_sub(acc, s.A[i][j], s.x[j]);
        s.x[i] = acc / s.A[i][i];
    }
}

// What one solve of the fixed data set must leave; each failed check is named.
std::vector<std::string> failed_checks(const System& s)
{
    std::vector<std::string> failed;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failed.push_back(what);
    };
    // The constants fit together: c[191] is 0.5 * (1 - 128 * 2^-53) and A[191][191] is 0.5 * (1 +
    // 12 * 2^-53), so their quotient is about 1 - 140 * 2^-53, and 140 = 0x8C gives the ending
    // 0x74 of x[191].
    check(bits(s.x[0]) == 0x3FF0000000001175, "x[0] = 0x3FF0000000001175");
    check(bits(s.x[191]) == 0x3FEFFFFFFFFFFF74, "x[191] = 0x3FEFFFFFFFFFFF74");
    check(bits(s.c[191]) == 0x3FDFFFFFFFFFFF80, "c[191] = 0x3FDFFFFFFFFFFF80");
    check(bits(s.A[191][191]) == 0x3FE0000000000006, "A[191][191] = 0x3FE0000000000006");
    check(bits(s.A[191][0]) == 0x3F75555555555555, "A[191][0] = 0x3F75555555555555");
    check(s.c[0] == 18528.0 && s.c[1] == 95.5, "c[0] = 18528 and c[1] = 95.5");
    check(s.b[0] == 18528.0 && s.b[191] == 192.0, "b unchanged");

    int above = 0, below = 0, max_i = 0, min_i = 0;
    bool near = true;
    for (std::size_t i = 0; i < N; ++i) {
        above += s.x[i] > 1.0;
        below += s.x[i] < 1.0;
        near = near && std::fabs(s.x[i] - 1.0) <= 1.04e-11;
        if (s.x[i] > s.x[max_i]) max_i = int(i);
        if (s.x[i] < s.x[min_i]) min_i = int(i);
    }
    // 90 + 102 = 192 = N, which leaves no element equal to 1 and no NaN, since a NaN would be
    // counted on neither side.
    check(above == 90 && below == 102, "90 values above 1, 102 below, none exactly 1");
    check(near, "every x[i] within 1.04e-11 of 1");
    check(max_i == 94 && s.x[94] == 1.0000000000103126, "largest x[94] = 1.0000000000103126");
    check(min_i == 95 && s.x[95] == 0.9999999999914665, "smallest x[95] = 0.9999999999914665");
    return failed;
}

System globals()
{
    System s;
    std::memcpy(s.A, A, sizeof A);
    std::memcpy(s.b, b, sizeof b);
    std::memcpy(s.c, c, sizeof c);
    std::memcpy(s.x, x, sizeof x);
    return s;
}

// The solver works on globals, so a test that calls it changes them for whatever runs next. SetUp
// copies back A, c and x but only compares b, so a write to b in one test also fails the next
// one's set-up.
class Solver : public ::testing::Test {
protected:
    // Each test starts from the data set as loaded.
    void SetUp() override
    {
        std::memcpy(A, pristine->A, sizeof A);
        std::memcpy(c, pristine->c, sizeof c);
        std::memcpy(x, pristine->x, sizeof x);
        ASSERT_EQ(std::memcmp(b, pristine->b, sizeof b), 0);
    }

    // Solves a private copy of the captured data, leaving the globals alone, so a result can be
    // compared with what myLUsolver left there.
    static std::unique_ptr<System> solved_copy(Fault fault)
    {
        auto s = std::make_unique<System>(*pristine);
        solve(*s, fault);
        return s;
    }
};

// b[i] is the sum of row i, so the exact solution is 1 in every element; for row 0, 192 * 193 / 2
// = 18528.
TEST_F(Solver, DataSetIsLoadedAsInitialisedData)
{
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j)
            ASSERT_EQ(pristine->A[i][j], double(N - std::max(i, j))) << i << "," << j;
        ASSERT_EQ(pristine->b[i], double((N - i) * (i + N + 1) / 2)) << i;
        ASSERT_EQ(pristine->c[i], 0.0);
        ASSERT_EQ(pristine->x[i], 0.0);
    }
}

TEST_F(Solver, OneCallGivesTheKnownBits)
{
    myLUsolver();
    const auto s = std::make_unique<System>(globals());
    EXPECT_EQ(failed_checks(*s), std::vector<std::string>{});
    EXPECT_EQ(std::memcmp(b, pristine->b, sizeof b), 0) << "b was written";
}

TEST_F(Solver, MatchesThePlainAlgorithmInEveryElement)
{
    myLUsolver();
    const auto plain = solved_copy(Fault::None);
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j)
            ASSERT_EQ(bits(A[i][j]), bits(plain->A[i][j])) << "A[" << i << "][" << j << "]";
        ASSERT_EQ(bits(c[i]), bits(plain->c[i])) << "c[" << i << "]";
        ASSERT_EQ(bits(x[i]), bits(plain->x[i])) << "x[" << i << "]";
    }
    // Holds the reference to the same constants, so agreement between the two solvers cannot hide
    // an error they share.
    EXPECT_EQ(failed_checks(*plain), std::vector<std::string>{});
}

struct FaultCase {
    Fault fault;
    std::uint64_t x0;  // what x[0] becomes
};

// Anything other than FusedMultiplyAdd, None included, is named DivideByPivot; a new fault needs
// its own branch, as test names within a suite must be unique.
const char* name(Fault f) { return f == Fault::FusedMultiplyAdd ? "FusedMultiplyAdd" : "DivideByPivot"; }
void PrintTo(const FaultCase& c, std::ostream* os) { *os << name(c.fault); }

class FaultySolver : public Solver, public ::testing::WithParamInterface<FaultCase> {};

// Neither solve here touches the globals. The count must reach N, so a fault that left even one
// x[i] bit-identical would fail the test.
TEST_P(FaultySolver, IsCaughtByTheBitChecksInEveryValueOfX)
{
    const auto good = solved_copy(Fault::None);
    const auto bad = solved_copy(GetParam().fault);
    EXPECT_EQ(bits(bad->x[0]), GetParam().x0);
    EXPECT_FALSE(failed_checks(*bad).empty());
    int changed = 0;
    for (std::size_t i = 0; i < N; ++i) changed += bits(bad->x[i]) != bits(good->x[i]);
    EXPECT_EQ(changed, int(N));
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultySolver,
                         ::testing::Values(FaultCase{Fault::FusedMultiplyAdd, 0x3FEFFFFFFFFFFEE9},
                                           FaultCase{Fault::DivideByPivot, 0x3FF0000000001107}),
                         [](const auto& info) { return std::string(name(info.param.fault)); });

// After the first call A holds the factors instead of the matrix, so a caller must reload A before
// solving again.
TEST_F(Solver, SecondCallFactorsTheFactorsAndDoesNotReproduce)
{
    myLUsolver();
    double first[N];
    std::memcpy(first, x, sizeof x);
    myLUsolver();
    EXPECT_NE(std::memcmp(first, x, sizeof x), 0);
    EXPECT_EQ(std::memcmp(b, pristine->b, sizeof b), 0);
}

}  // namespace
