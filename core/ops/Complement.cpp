// Complement: every colour byte b becomes 255 - b; the alpha byte of 4-byte pixels is kept.

#include "base/Parallel.h"
#include "ops/KernelSupport.h"
#include "ops/Kernels.h"

#include <emmintrin.h>

#include <cstdint>

namespace {

// XORs the row's n bytes with a 4-byte pattern repeated (SSE2, which every x86-64 processor
// has).
void XorRow(std::uint8_t* p, std::ptrdiff_t n, std::uint32_t pattern) {
    const __m128i m = _mm_set1_epi32(static_cast<int>(pattern));
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), m));
    }
    // The pattern repeats every 4 bytes and i is a multiple of 4 here.
    for (; i < n; ++i)
        p[i] ^= static_cast<std::uint8_t>(pattern >> (8 * (i & 3)));
}

} // namespace

void ComplementRaster(const ByteRaster& raster) {
    CheckBytesPerPixel(raster, "Complement");
    if (raster.Empty())
        return;
    WorkExpect(raster.Height);
    const std::uint32_t pattern = raster.BytesPerPixel == 4 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    // Bound by the memory: as many threads as it feeds.
    const int pieces = MemoryPiecesFor(raster.RowBytes() * raster.Height, raster.Height);
    ForEachRowStrip(
        raster.Height, pieces,
        [&](int first, int end) {
            for (int r = first; r < end; ++r)
                XorRow(raster.Row(r), raster.RowBytes(), pattern);
        },
        MemoryWorkThreads());
}
