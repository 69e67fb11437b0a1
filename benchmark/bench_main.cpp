// The solver benchmark image (make bench). Under QEMU with
// -icount shift=0,sleep=off the system timer counts instructions, 1 us per
// 1000, so every figure below repeats exactly from run to run.
//
// Each run starts from a fresh copy of the data set as the image was loaded:
//   1. the plain loops of the algorithm (benchmark/reference_loops.cpp), step
//      by step, then in one call;
//   2. the shipped kernel, step by step (lu_factor, lu_forward, lu_backward),
//      then myLUsolver in one call, as the image's report times it.
// After every run A, c and x must equal the first run's bit for bit, and b
// must be untouched. The last line is "bench: PASS" or "bench: FAIL ...".
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "benchmark/lu_solver.h"
#include "benchmark/lu_solver_arm.h"
#include "benchmark/reference_loops.h"
#include "drivers/timer.h"
#include "startup/bringup.h"
#include "startup/startup.h"

namespace {

using lubench::N;

constexpr uint64_t INSTRUCTIONS_PER_US = 1000;  // -icount shift=0: 1 ns per instruction

struct Timing {
    uint64_t factor;    // instructions of each step
    uint64_t forward;
    uint64_t backward;
    uint64_t total;     // instructions of the solve in one call
};

// The data set as loaded, and the first run's results.
double pristine_A[N][N];
double pristine_b[N];
double first_A[N][N];
double first_c[N];
double first_x[N];
bool have_first = false;
int failures = 0;  // runs whose results differ

void fresh_data_set(void)
{
    memcpy(A, pristine_A, sizeof A);
    memcpy(b, pristine_b, sizeof b);
    memset(c, 0, sizeof c);
    memset(x, 0, sizeof x);
}

uint64_t instructions(uint64_t start, uint64_t end) { return (end - start) * INSTRUCTIONS_PER_US; }

// Compares the arrays with the first run's, bit for bit, and reports the
// first differing element of each.
void check_results(const char* run)
{
    if (!have_first) {
        memcpy(first_A, A, sizeof A);
        memcpy(first_c, c, sizeof c);
        memcpy(first_x, x, sizeof x);
        have_first = true;
    }
    bool bad = false;
    for (std::size_t i = 0; i < N; ++i)
        if (memcmp(A[i], first_A[i], sizeof A[i]) != 0) {
            for (std::size_t j = 0; j < N; ++j)
                if (memcmp(&A[i][j], &first_A[i][j], sizeof(double)) != 0) {
                    printf("FAIL %s: A[%u][%u] = %.17g, reference %.17g\n", run, unsigned(i), unsigned(j),
                           A[i][j], first_A[i][j]);
                    break;
                }
            bad = true;
            break;
        }
    for (std::size_t i = 0; i < N; ++i)
        if (memcmp(&c[i], &first_c[i], sizeof(double)) != 0) {
            printf("FAIL %s: c[%u] = %.17g, reference %.17g\n", run, unsigned(i), c[i], first_c[i]);
            bad = true;
            break;
        }
    for (std::size_t i = 0; i < N; ++i)
        if (memcmp(&x[i], &first_x[i], sizeof(double)) != 0) {
            printf("FAIL %s: x[%u] = %.17g, reference %.17g\n", run, unsigned(i), x[i], first_x[i]);
            bad = true;
            break;
        }
    if (memcmp(b, pristine_b, sizeof b) != 0) {
        printf("FAIL %s: b was written\n", run);
        bad = true;
    }
    if (bad) ++failures;
}

// A solver as the bench runs it: its three steps, and the whole in one call.
struct Solver {
    const char* name;
    void (*factor)(void);
    void (*forward)(void);
    void (*backward)(void);
    void (*whole)(void);
};

constexpr Solver REFERENCE = {"reference", reference_factor, reference_forward, reference_backward,
                              reference_LUsolver};
constexpr Solver SHIPPED = {"myLUsolver", lu_factor, lu_forward, lu_backward, myLUsolver};

// Each step timed on its own, then the whole solve in one call, each from a
// fresh copy of the data set; both runs must leave the first run's bits.
Timing time_solver(const Solver& s)
{
    char run[48];
    Timing t;
    fresh_data_set();
    const uint64_t t0 = get_systime();
    s.factor();
    const uint64_t t1 = get_systime();
    s.forward();
    const uint64_t t2 = get_systime();
    s.backward();
    const uint64_t t3 = get_systime();
    t.factor = instructions(t0, t1);
    t.forward = instructions(t1, t2);
    t.backward = instructions(t2, t3);
    snprintf(run, sizeof run, "%s, step by step", s.name);
    check_results(run);

    fresh_data_set();
    const uint64_t start = get_systime();
    s.whole();
    const uint64_t end = get_systime();
    t.total = instructions(start, end);
    snprintf(run, sizeof run, "%s, one call", s.name);
    check_results(run);
    return t;
}

// The floating-point operations the algorithm performs, counted along its
// loops; a multiply-subtract (one vmls.f64) counts as one operation.
struct Work {
    uint64_t divisions;
    uint64_t multiplications;
    uint64_t multiply_subtracts;
    uint64_t operations() const { return divisions + multiplications + multiply_subtracts; }
};

Work algorithm_work(void)
{
    Work w{0, 0, 0};
    for (std::size_t k = 0; k + 1 < N; ++k) {
        w.divisions += 1;                                  // r = 1 / A[k][k]
        w.multiplications += N - 1 - k;                    // A[i][k] *= r
        w.multiply_subtracts += (N - 1 - k) * (N - 1 - k); // A[i][j] -= A[k][j] * A[i][k]
    }
    for (std::size_t i = 1; i < N; ++i) w.multiply_subtracts += i;  // forward: j < i
    for (std::size_t i = 0; i < N; ++i) {
        w.multiply_subtracts += N - 1 - i;                 // back: j > i
        w.divisions += 1;                                  // x[i] = s / A[i][i]
    }
    return w;
}

// Doubles the kernel loads or stores (arrays and its constant 1.0; register
// saves on the stack left out), counted along the loops of lu_solver_arm.S.
uint64_t kernel_doubles_moved(void)
{
    uint64_t moved = 0;
    for (std::size_t k = 0; k + 4 < N; k += 4) {
        const uint64_t w = N - 4 - k;  // columns right of, and rows below, the block
        moved += 4 * 4 + 12;           // diagonal block: 4 rows in, rows k+1..k+3 out
        moved += 2;                    // the constant 1.0 for r0..r2 and for r3
        moved += w * 8;                // L panel: 4 in, 4 out per row
        for (uint64_t q = 1; q <= 3; ++q) moved += q + w * (2 + q);  // U panel row k+q
        moved += w * (4 + 6 * w);      // trailing: multipliers, then per column 1 in,
                                       // 1 out, 4 pivot values
    }
    moved += 4 * 4 + 12 + 1;           // last diagonal block, no r3
    for (std::size_t i0 = 0; i0 < N; i0 += 4)
        moved += 4 + 5 * i0 + 6 + 4;   // forward: b, c shared by 4 rows, triangle, c out
    for (std::size_t i = 0; i < N; ++i)
        moved += 1 + 2 * (N - 1 - i) + 1 + 1;  // back: c[i], A and x per term, A[i][i], x[i] out
    return moved;
}

// The least an in-place, right-looking solve in blocks of four pivots, as the
// kernel's, can take on this machine with the same operations in the same
// order: every floating-point operation is one instruction (a multiply-
// subtract one vmls.f64), its operands must sit in the 16 double registers,
// and an element of the trailing matrix is loaded and stored once per block
// of pivots (it cannot stay in a register while the block's other rows
// pass). One vldm or vstm moves any run of consecutive doubles of one row;
// with no offset form, each row it runs along needs a pointer of its own.
struct Floors {
    uint64_t instructions;  // operations plus the fewest vldm/vstm
    uint64_t doubles;       // the fewest doubles loaded or stored
};

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

Floors solve_floors(const Work& work)
{
    uint64_t moves = 0;    // vldm/vstm instructions
    uint64_t doubles = 0;
    for (std::size_t k = 0; k < N; k += 4) {
        const uint64_t w = k + 4 < N ? N - 4 - k : 0;  // rows below and columns right of the block
        moves += 4 + 3;                                 // diagonal block: rows k..k+3 in, k+1..k+3 out
        doubles += 4 * 4 + 3 * 4;
        // L panel: each row's four entries in and out, in one vldm and one vstm.
        moves += 2 * w;
        doubles += 8 * w;
        // U panel, rows k+1..k+3: per 6 columns of row k+q its segment in and
        // out and the q pivot rows above it (2 + q moves for 6q vmls). For the
        // doubles, the three rows go down a column together: each value of
        // row k is loaded once, the new ones of rows k+1 and k+2 stay in
        // registers for the rows below.
        moves += ceil_div(w, 6) * (3 + 4 + 5);
        doubles += 3 * 2 * w + w;
        // Trailing update: a tile of r rows and c columns gets the four
        // pivots' updates with r * c sums, c values of one pivot row at a time
        // and 4 r multipliers in registers: r*c + c + 4r <= 16. Instructions:
        // 2r + 4 moves for 4rc vmls, least at r = 1, c = 6 (6 for 24). Doubles:
        // 2rc + 4c for 4rc vmls, least at r = 3, c = 1 (10 for 12), the
        // multipliers loaded once per row (the first segment's load can
        // bring them, so no instruction is counted for them).
        moves += w * ceil_div(w, 6) * 6;
        doubles += 2 * w * w + 4 * w * ceil_div(w, 3) + 4 * w;
    }
    // Forward substitution: 4 rows share each load of c; a step of 6 columns
    // takes 1 + 4 moves for 24 vmls (4 sums, 6 of c, 6 of A: 16 registers);
    // then per block b in, the triangle's 3 rows, c out. Back substitution,
    // one row at a time (its sum needs x[i+1] first): 7 terms take 2 moves
    // (1 sum, 7 of A, 7 of x: 15 registers); c[i] and A[i][i] in, x[i] out.
    // For the doubles, each entry of L and U and each of b, c and x once.
    for (std::size_t i0 = 0; i0 < N; i0 += 4) moves += ceil_div(i0, 6) * 5 + 5;
    for (std::size_t i = 0; i < N; ++i) moves += ceil_div(N - 1 - i, 7) * 2 + 3;
    doubles += (N * (N - 1) / 2 + N) + (N * (N - 1) / 2 + N) + 3 * N;
    return {work.operations() + moves, doubles};
}

// The same count for the plain loops as compiled: per multiply-subtract of
// the factorisation A[i][j] and A[k][j] are loaded and A[i][j] stored; the
// multiplier A[i][k] is loaded once per row.
uint64_t reference_doubles_moved(void)
{
    uint64_t moved = 0;
    for (std::size_t k = 0; k + 1 < N; ++k) {
        const uint64_t w = N - 1 - k;
        moved += 1 + 2 * w + w * (1 + 3 * w);  // A[k][k]; column k; rows below k
    }
    moved += 2;  // c[0] = b[0]
    for (std::size_t i = 1; i < N; ++i) moved += 1 + 2 * i + 1;
    for (std::size_t i = 0; i < N; ++i) moved += 1 + 2 * (N - 1 - i) + 1 + 1;
    return moved;
}

double ratio(uint64_t a, uint64_t b) { return double(a) / double(b); }

void print_row(const char* name, uint64_t reference, uint64_t shipped)
{
    printf("%-22s %12llu %12llu %10.2f\n", name, (unsigned long long)reference, (unsigned long long)shipped,
           ratio(reference, shipped));
}

// Everything after enable_fpu: kept out of main so that main's own entry,
// which runs before the floating-point unit is on, saves no VFP register.
__attribute__((noinline)) void bench(void)
{
    printf("lubench bench: the solve under the instruction clock (1 us = %llu instructions)\n",
           (unsigned long long)INSTRUCTIONS_PER_US);

    memcpy(pristine_A, A, sizeof A);
    memcpy(pristine_b, b, sizeof b);

    const Timing ref = time_solver(REFERENCE);
    const Timing shipped = time_solver(SHIPPED);
    const Work work = algorithm_work();
    const uint64_t kernel_moved = kernel_doubles_moved();
    const uint64_t reference_moved = reference_doubles_moved();
    const Floors floors = solve_floors(work);

    printf("\n%-22s %12s %12s %10s\n", "instructions", "reference", "myLUsolver", "ref/ship");
    print_row("factorisation", ref.factor, shipped.factor);
    print_row("forward substitution", ref.forward, shipped.forward);
    print_row("back substitution", ref.backward, shipped.backward);
    print_row("total, one call", ref.total, shipped.total);
    printf("(each figure to the timer's 1 us = 1000 instructions, the timer reads included)\n\n");

    printf("floor: %llu floating-point operations (%llu divisions, %llu multiplications,\n"
           "       %llu multiply-subtracts counted one each)\n",
           (unsigned long long)work.operations(), (unsigned long long)work.divisions,
           (unsigned long long)work.multiplications, (unsigned long long)work.multiply_subtracts);
    printf("myLUsolver / floor:                  %.2f\n", ratio(shipped.total, work.operations()));
    printf("reference / floor:                   %.2f\n", ratio(ref.total, work.operations()));
    printf("instructions per multiply-subtract:  %.2f myLUsolver, %.2f reference\n",
           ratio(shipped.total, work.multiply_subtracts), ratio(ref.total, work.multiply_subtracts));
    printf("doubles moved per multiply-subtract: %.2f myLUsolver (%llu), %.2f reference (%llu),\n"
           "                                     counted from the loops\n",
           ratio(kernel_moved, work.multiply_subtracts), (unsigned long long)kernel_moved,
           ratio(reference_moved, work.multiply_subtracts), (unsigned long long)reference_moved);

    printf("instruction floor: %llu (the operations and the fewest vldm/vstm, 16 double registers)\n",
           (unsigned long long)floors.instructions);
    printf("myLUsolver / instruction floor:      %.3f\n", ratio(shipped.total, floors.instructions));
    printf("doubles-moved floor: %llu, %.2f per multiply-subtract\n", (unsigned long long)floors.doubles,
           ratio(floors.doubles, work.multiply_subtracts));
    printf("myLUsolver / doubles-moved floor:    %.3f\n", ratio(kernel_moved, floors.doubles));

    if (failures == 0) {
        printf("A, c and x: identical bit for bit in all four runs\n");
        printf("bench: PASS\n");
    } else {
        printf("bench: FAIL (%d runs with results that differ)\n", failures);
    }
}

}  // namespace

int main(void)
{
    bringup();
    enable_fpu();
    start_l1cache();
    bench();
    return 0;
}
