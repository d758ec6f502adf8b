#pragma once

// The row functions of greyscale that have AVX2 variants (GreyscaleAvx2.cpp).

#include <cstddef>
#include <cstdint>

// dst[0 .. pixels) of B, G, R (Grey24) or B, G, R, A (Grey32) pixels: B, G and R become
// (299 R + 587 G + 114 B) / 1000, alpha stays. src may be dst.
void Grey24Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels);
void Grey32Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels);
