// Thresholding: a pixel becomes black (0) when its value is below the threshold, white (255)
// otherwise. A byte is its own value; a B, G, R(, A) pixel's value is its luma
// (299 R + 587 G + 114 B) / 1000, integer division, and only B, G and R are written. Since
// luma < t exactly when 299 R + 587 G + 114 B < 1000 t, the rows compare the weighted sum
// with 1000 t and never divide.

#include "ops/Threshold.h"

#include "base/Parallel.h"
#include "ops/KernelSupport.h"
#include "ops/Kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

void Threshold8Row(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t n, int t) {
    if (t > 255) {
        std::memset(dst, 0, static_cast<std::size_t>(n));
        return;
    }
    // v >= t exactly when max(v, t) == v, for unsigned bytes; t = 0 makes everything white.
    const __m128i tv = _mm_set1_epi8(static_cast<char>(t));
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_cmpeq_epi8(_mm_max_epu8(v, tv), v));
    }
    for (; i < n; ++i)
        dst[i] = src[i] < t ? 0 : 255;
}

void Threshold24Baseline(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels,
                         int limit) {
    for (std::ptrdiff_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        const int s = 114 * src[0] + 587 * src[1] + 299 * src[2];
        const std::uint8_t v = s < limit ? 0 : 255;
        dst[0] = dst[1] = dst[2] = v;
    }
}

void Threshold32Row(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels, int limit) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set_epi16(0, 299, 587, 114, 0, 299, 587, 114);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i below = _mm_set1_epi32(limit - 1);
    std::ptrdiff_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        // Per pixel: [114 B + 587 G, 299 R] as two dwords, then the pairs added.
        const __m128 lo = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weights));
        const __m128 hi = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weights));
        const __m128i s =
            _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i white = _mm_cmpgt_epi32(s, below);
        const __m128i kept =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4 * i)), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         _mm_or_si128(kept, _mm_and_si128(white, colour)));
    }
    for (; i < pixels; ++i) {
        const std::uint8_t* s = src + 4 * i;
        std::uint8_t* d = dst + 4 * i;
        const std::uint8_t v = 114 * s[0] + 587 * s[1] + 299 * s[2] < limit ? 0 : 255;
        d[0] = d[1] = d[2] = v;
    }
}

int PixelValue(const std::uint8_t* p, int bpp) {
    return bpp == 1 ? p[0] : (114 * p[0] + 587 * p[1] + 299 * p[2]) / 1000;
}

} // namespace

void ThresholdRaster(const ConstByteRaster& source, const ByteRaster& target, int threshold) {
    CheckBytesPerPixel(source, "Thresholding");
    CheckBytesPerPixel(target, "Thresholding");
    if (source.Empty() || target.Empty())
        return;
    const int t = std::clamp(threshold, 0, 256);
    const int rows = std::min(source.Height, target.Height);
    const int cols = std::min(source.Width, target.Width);
    const int sb = source.BytesPerPixel, tb = target.BytesPerPixel;
    auto threshold24 = UseAvx2Rows() ? Threshold24Avx2 : Threshold24Baseline;
    WorkExpect(rows);
    auto strip = [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            const std::uint8_t* src = source.Row(r);
            std::uint8_t* dst = target.Row(r);
            if (sb != tb) {
                for (int c = 0; c < cols; ++c) {
                    const std::uint8_t v = PixelValue(src + c * sb, sb) < t ? 0 : 255;
                    std::memset(dst + c * tb, v, static_cast<std::size_t>(std::min(tb, 3)));
                }
            } else if (sb == 1) {
                Threshold8Row(src, dst, cols, t);
            } else if (sb == 3) {
                threshold24(src, dst, cols, 1000 * t);
            } else {
                Threshold32Row(src, dst, cols, 1000 * t);
            }
        }
    };
    // Bound by the memory: as many threads as it feeds.
    ForEachRowStrip(rows, MemoryPiecesFor(std::int64_t{cols} * tb * rows, rows), strip,
                    MemoryWorkThreads());
}
