// Sharpen's sums compiled for AVX2 (eight floats at a time, no fused multiply-adds, so every
// sum is the baseline's to the bit).

#include "ops/SharpenSums.h"

void SymmetricSumsAvx2(float* out, const float* const* before, const float* const* after,
                       const float* centre, const float* w, int reach, std::size_t n) {
    SymmetricSums(out, before, after, centre, w, reach, n);
}
