// Writing silence: n zeros from p, in each target's widest stores. An idle engine's whole
// output is this, so it is kept cheap.
#pragma once

namespace tarvex {

// n zeros from left and, unless it is null, from right (nothing for n <= 0); the
// pointers need only a float's alignment. Both channels in one call: the choice of
// stores is made once.
void writeZeros(float* left, float* right, int n);

} // namespace tarvex
