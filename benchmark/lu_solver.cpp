#include "benchmark/lu_solver.h"

#include "benchmark/reference_loops.h"

// The portable solver: the plain loops. The board runs the ARM1176 kernel
// (lu_solver_arm.S) instead, which gives these bits.
void myLUsolver(void) { reference_LUsolver(); }
