#pragma once

// The flips, for FlipRotateRaster, and the row functions that have AVX2 variants
// (FlipAvx2.cpp).

#include "ops/ByteRaster.h"

#include <cstddef>
#include <cstdint>

// code 0 flips top to bottom, 1 left to right. target has source's shape; it may be source
// itself (in place). The arguments are checked by FlipRotateRaster.
void FlipPixels(const ConstByteRaster& source, const ByteRaster& target, int code);

// dst pixel i = src pixel (pixels - 1 - i); src and dst must not overlap.
void Reverse8Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels);
void Reverse24Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels);
