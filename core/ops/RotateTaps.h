#pragma once

// The sums of Rotate's bicubic taps where all sixteen lie inside the picture, in a form each
// instruction set compiles on its own (RotateAngle.cpp for the baseline, RotateAngleAvx2.cpp
// with AVX2, two pixels at a time). Both do lane by lane the same multiplications and additions
// in the same order, without fused multiply-adds, so they give the same bits. Not for use
// outside core/ops.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

enum TSampling { smColour3, smPremultiplied4, smPlain4, smPalette };

namespace rotate_taps {

// One pixel's taps: the first byte of the top-left one, the weights across and down.
struct TInsideTap {
    const std::uint8_t* Top;
    float Wx[4], Wy[4];
};

// For count pixels, their four sums (blue, green, red, alpha or a fourth colour) into
// sums[4 k ...]. kind: 3 bytes a pixel, 4 bytes a pixel, or 5 for 4 bytes a pixel with the
// colours premultiplied by alpha. For 3 bytes a pixel each tap reads the byte after it too.
void InsideSumsAvx2(const TInsideTap* taps, int count, std::ptrdiff_t stride, int kind,
                    float* sums);

} // namespace rotate_taps

namespace {
namespace rotate_baseline {

using rotate_taps::TInsideTap;

// The 4 bytes at p as floats; premultiplied: (b, g, r) times a / 255, and a itself.
template <bool Premultiplied> inline __m128 Tap(const std::uint8_t* p) {
    std::int32_t bytes;
    std::memcpy(&bytes, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    const __m128 v = _mm_cvtepi32_ps(wide);
    if constexpr (Premultiplied) {
        const __m128 a =
            _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_ps(1 / 255.0f));
        const __m128 colours = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
        const __m128 factor =
            _mm_or_ps(_mm_and_ps(colours, a), _mm_andnot_ps(colours, _mm_set1_ps(1.0f)));
        return _mm_mul_ps(v, factor);
    }
    return v;
}

template <bool Premultiplied>
inline __m128 OneSum(const TInsideTap& t, std::ptrdiff_t stride, int bpp) {
    __m128 acc = _mm_setzero_ps();
    for (int n = 0; n < 4; ++n) {
        const std::uint8_t* p = t.Top + n * stride;
        __m128 row = _mm_setzero_ps();
        for (int m = 0; m < 4; ++m)
            row =
                _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(t.Wx[m]), Tap<Premultiplied>(p + m * bpp)));
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(t.Wy[n]), row));
    }
    return acc;
}

[[maybe_unused]] inline void InsideSums(const TInsideTap* taps, int count, std::ptrdiff_t stride,
                                        int kind, float* sums) {
    const int bpp = kind == 3 ? 3 : 4;
    for (int k = 0; k < count; ++k)
        _mm_storeu_ps(sums + 4 * k, kind == 5 ? OneSum<true>(taps[k], stride, bpp)
                                              : OneSum<false>(taps[k], stride, bpp));
}

} // namespace rotate_baseline
} // namespace
