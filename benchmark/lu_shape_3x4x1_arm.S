@ The kernel of benchmark/lu_solver_arm.S with its trailing update in tiles
@ of 3 rows, 4 pivots and 1 column instead of 1 x 4 x 6, under names of its
@ own (myLUsolver_3x4x1, ...), for the shapes image of make bench. Every
@ other step is the shipped one.
#define LU_TRAILING_3X4X1 1
#define lu_factor lu_factor_3x4x1
#define lu_forward lu_forward_3x4x1
#define lu_backward lu_backward_3x4x1
#define myLUsolver myLUsolver_3x4x1
#include "benchmark/lu_solver_arm.S"
