#pragma once

// The sums of Sharpen's separable Gaussian, in a form each instruction set compiles on its own
// (Sharpen.cpp for the baseline, SharpenAvx2.cpp with AVX2). Not for use outside core/ops.

#include <algorithm>
#include <cstddef>

// out[i] = w[0] centre[i] + sum over t = 1..reach of w[t] (before[t][i] + after[t][i]), summed
// in the order of t; in pieces of a few thousand floats, so that a piece's sums stay in the
// first-level cache while all the taps pass over it.
void SymmetricSumsAvx2(float* out, const float* const* before, const float* const* after,
                       const float* centre, const float* w, int reach, std::size_t n);

namespace {

[[maybe_unused]] void SymmetricSums(float* __restrict out, const float* const* before,
                                    const float* const* after, const float* centre, const float* w,
                                    int reach, std::size_t n) {
    constexpr std::size_t Piece = 1024;
    for (std::size_t a = 0; a < n; a += Piece) {
        const std::size_t b = std::min(n, a + Piece);
        const float w0 = w[0];
        for (std::size_t i = a; i < b; ++i)
            out[i] = w0 * centre[i];
        for (int t = 1; t <= reach; ++t) {
            const float wt = w[t];
            const float* __restrict p = before[t];
            const float* __restrict q = after[t];
            for (std::size_t i = a; i < b; ++i)
                out[i] += wt * (p[i] + q[i]);
        }
    }
}

} // namespace
