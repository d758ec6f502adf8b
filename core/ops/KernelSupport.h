#pragma once

// What the kernel files share: the check of a raster's pixel size and the choice between the
// baseline (SSE2) row functions and the AVX2 ones. Not for use outside core/ops.

#include "ops/ByteRaster.h"

#include <cstdint>

// Exception naming the operation unless the raster has 1, 3 or 4 bytes per pixel.
void CheckBytesPerPixel(const ConstByteRaster& raster, const char* operation);

// True when the kernels are to call their AVX2 row functions (see UseKernelIsa).
bool UseAvx2Rows();
