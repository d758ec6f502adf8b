#pragma once

// The row function of brightness/contrast that has an AVX2 variant (BrightnessContrastAvx2.cpp).

#include <cstddef>
#include <cstdint>

// dst[i] = of[src[i]] for bytes i in [0, n). src may be dst.
void LookUpBytesAvx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t n,
                     const std::uint8_t* of);
