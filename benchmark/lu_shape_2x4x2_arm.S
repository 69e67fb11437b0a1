@ The kernel of benchmark/lu_solver_arm.S with its trailing update in tiles
@ of 2 rows, 4 pivots and 2 columns instead of 1 x 4 x 6, under names of its
@ own (myLUsolver_2x4x2, ...), for the shapes image of make bench. Every
@ other step is the shipped one.
#define LU_TRAILING_2X4X2 1
#define lu_factor lu_factor_2x4x2
#define lu_forward lu_forward_2x4x2
#define lu_backward lu_backward_2x4x2
#define myLUsolver myLUsolver_2x4x2
#include "benchmark/lu_solver_arm.S"
