// Rotate's inside sums compiled for AVX2: two pixels at a time, one in each half of the
// vectors, each half doing what the baseline's four lanes do.

#include "ops/RotateTaps.h"

#include <immintrin.h>

namespace {

// The 4 bytes at a and at b as floats, a's in the low half.
template <bool Premultiplied> inline __m256 TapPair(const std::uint8_t* a, const std::uint8_t* b) {
    std::int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    const __m128i both = _mm_insert_epi32(_mm_cvtsi32_si128(x), y, 1);
    const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(both));
    if constexpr (Premultiplied) {
        const __m256 alpha = _mm256_mul_ps(_mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3)),
                                           _mm256_set1_ps(1 / 255.0f));
        return _mm256_mul_ps(v, _mm256_blend_ps(alpha, _mm256_set1_ps(1.0f), 0x88));
    }
    return v;
}

inline __m256 Pair(float a, float b) {
    return _mm256_set_m128(_mm_set1_ps(b), _mm_set1_ps(a));
}

template <bool Premultiplied>
void PairSums(const rotate_taps::TInsideTap& s, const rotate_taps::TInsideTap& t,
              std::ptrdiff_t stride, int bpp, float* out) {
    __m256 acc = _mm256_setzero_ps();
    for (int n = 0; n < 4; ++n) {
        const std::uint8_t* p = s.Top + n * stride;
        const std::uint8_t* q = t.Top + n * stride;
        __m256 row = _mm256_setzero_ps();
        for (int m = 0; m < 4; ++m)
            row =
                _mm256_add_ps(row, _mm256_mul_ps(Pair(s.Wx[m], t.Wx[m]),
                                                 TapPair<Premultiplied>(p + m * bpp, q + m * bpp)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(Pair(s.Wy[n], t.Wy[n]), row));
    }
    _mm256_storeu_ps(out, acc);
}

} // namespace

void rotate_taps::InsideSumsAvx2(const TInsideTap* taps, int count, std::ptrdiff_t stride, int kind,
                                 float* sums) {
    const int bpp = kind == 3 ? 3 : 4;
    int k = 0;
    for (; k + 2 <= count; k += 2)
        if (kind == 5)
            PairSums<true>(taps[k], taps[k + 1], stride, bpp, sums + 4 * k);
        else
            PairSums<false>(taps[k], taps[k + 1], stride, bpp, sums + 4 * k);
    if (k < count)
        rotate_baseline::InsideSums(taps + k, 1, stride, kind, sums + 4 * k);
}
