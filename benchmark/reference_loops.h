// The solve written as the plain loops of the algorithm: the host build's
// myLUsolver, and the benchmark image's reference for the kernel.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void reference_factor(void);    // A = L\U in place
void reference_forward(void);   // c = L^-1 b
void reference_backward(void);  // x = U^-1 c
void reference_LUsolver(void);  // the three in order

#ifdef __cplusplus
}
#endif
