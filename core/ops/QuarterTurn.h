#pragma once

// The quarter turns, for FlipRotateRaster, and the row function that has an AVX2 variant
// (QuarterTurnAvx2.cpp).

#include "ops/ByteRaster.h"

#include <cstddef>
#include <cstdint>

// Turns source a quarter clockwise or counter-clockwise into target, which has source's
// bytes per pixel, width and height swapped, and shares no memory with it. The arguments are
// checked by FlipRotateRaster.
void TurnPixels(const ConstByteRaster& source, const ByteRaster& target, bool clockwise);

// Transposes rows x cols pixels of 3 bytes (both multiples of 4): pixel i of the target row
// at dst + j * dstStep becomes pixel j of the source row at src + i * srcStep. The steps may
// be negative. Each source row must be readable 4 bytes past pixel cols - 1.
void Transpose24Avx2(const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst,
                     std::ptrdiff_t dstStep, int rows, int cols);
