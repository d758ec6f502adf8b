#pragma once

// The row function of the threshold kernel that has an AVX2 variant (ThresholdAvx2.cpp).

#include <cstddef>
#include <cstdint>

// dst[0 .. pixels) of B, G, R pixels: B, G, R become 0 when 299 R + 587 G + 114 B < limit,
// else 255 (limit = 1000 * threshold, 0..256000). src may be dst.
void Threshold24Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels, int limit);
