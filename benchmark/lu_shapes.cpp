// The shapes image (make bench): the kernel with other shapes of its
// trailing update, each solving once from the data set as loaded (the call
// the memory profiler measures), then the shipped solver from the same data.
// A, c and x must agree bit for bit; the last line is "shapes: PASS" or
// "shapes: FAIL".
#include <stdio.h>
#include <string.h>

#include "benchmark/lu_solver.h"
#include "startup/bringup.h"
#include "startup/startup.h"

extern "C" void myLUsolver_2x4x2(void);
extern "C" void myLUsolver_3x4x1(void);

namespace {

using lubench::N;

struct Shape {
    const char* name;
    void (*solve)(void);
};

constexpr Shape SHAPES[] = {{"2x4x2", myLUsolver_2x4x2}, {"3x4x1", myLUsolver_3x4x1}};

double pristine_A[N][N];
double pristine_b[N];
double got_A[N][N];
double got_c[N];
double got_x[N];

void fresh_data_set(void)
{
    memcpy(A, pristine_A, sizeof A);
    memcpy(b, pristine_b, sizeof b);
    memset(c, 0, sizeof c);
    memset(x, 0, sizeof x);
}

__attribute__((noinline)) void shapes(void)
{
    memcpy(pristine_A, A, sizeof A);
    memcpy(pristine_b, b, sizeof b);
    int failures = 0;
    for (const Shape& s : SHAPES) {
        fresh_data_set();
        s.solve();
        memcpy(got_A, A, sizeof A);
        memcpy(got_c, c, sizeof c);
        memcpy(got_x, x, sizeof x);
        fresh_data_set();
        myLUsolver();
        const bool same = memcmp(got_A, A, sizeof A) == 0 && memcmp(got_c, c, sizeof c) == 0 &&
                          memcmp(got_x, x, sizeof x) == 0 && memcmp(b, pristine_b, sizeof b) == 0;
        printf("%s: A, c and x %s\n", s.name, same ? "identical bit for bit to myLUsolver's" : "DIFFER");
        failures += !same;
    }
    printf(failures ? "shapes: FAIL\n" : "shapes: PASS\n");
}

}  // namespace

int main(void)
{
    bringup();
    enable_fpu();
    start_l1cache();
    shapes();
    return 0;
}
