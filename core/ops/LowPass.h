#pragma once

// The row functions of the low-pass filter that have AVX2 variants (LowPassAvx2.cpp); the
// baseline ones in LowPass.cpp do the same.

#include <cstddef>
#include <cstdint>

// Division by 9 as (s * 7282) >> 16: 7282 / 65536 exceeds 1/9 by 2 / (9 * 65536), so the
// product overshoots s / 9 by 2s / 589824, which stays below the smallest distance 1/9 from
// s / 9 to the next integer for every s below 32768; box sums never exceed 9 * 255 = 2295.
// The exactness test checks every sum.
constexpr int Div9Multiplier = 7282;
static_assert(2295 * Div9Multiplier < (1 << 24), "sums fit the 16 x 16 bit high product");

// v[i] = a[i] + b[i] + c[i] for i in [0, n).
void VerticalSum3Avx2(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                      std::uint16_t* v, std::ptrdiff_t n);

// out[i] = (v[i - step] + v[i] + v[i + step]) / 9 for i in [0, n); v must be readable from
// v[-step] to v[n + step - 1] and every sum at most 2295.
void Divide9RowAvx2(const std::uint16_t* v, std::uint8_t* out, std::ptrdiff_t n, int step);
