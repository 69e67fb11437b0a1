// The three steps of the ARM1176 kernel (benchmark/lu_solver_arm.S), which
// myLUsolver runs in this order. Exposed so that the benchmark can time them
// one by one; each leaves A, c or x exactly as the same step of
// benchmark/lu_solver.cpp does.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void lu_factor(void);    // A = L\U in place
void lu_forward(void);   // c = L^-1 b, needs lu_factor
void lu_backward(void);  // x = U^-1 c, needs lu_forward

#ifdef __cplusplus
}
#endif
