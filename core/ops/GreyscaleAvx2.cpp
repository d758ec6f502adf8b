// The AVX2 variants of greyscale's rows. This file alone of greyscale is compiled with -mavx2,
// and it is only called after the processor has been found to support AVX2. It includes no
// C++ library headers with inline functions: an AVX2 copy of such a function could be the one
// the linker keeps for the whole program.
//
// The weighted sum 299 R + 587 G + 114 B (at most 255000) comes from multiply-adds of 16-bit
// pairs, as the threshold kernel makes it; its quotient by 1000 is (sum + 0.5) * 0.001 in single
// precision, cut to a whole number: every sum's fraction lies on a thousandth, so a half of one
// keeps the rounding errors (well under a thousandth for sums of 18 bits) off the next whole
// number, and the result is the integer division's for every sum from 0 to 255000.

#include "ops/Greyscale.h"

#include "ops/Avx2Memory.h"

namespace {

inline __m256i Luma(__m256i bg, __m256i r) {
    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(bg, _mm256_set1_epi32((587 << 16) | 114)),
                                       _mm256_madd_epi16(r, _mm256_set1_epi32(299)));
    const __m256 q = _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(s), _mm256_set1_ps(0.5f)),
                                   _mm256_set1_ps(0.001f));
    return _mm256_cvttps_epi32(q);
}

inline unsigned ScalarLuma(const std::uint8_t* p) {
    return (114u * p[0] + 587u * p[1] + 299u * p[2]) / 1000u;
}

} // namespace

// Eight pixels (24 bytes) per step, spread over the two 128-bit lanes as the threshold kernel
// does, and stored as exactly those 24 bytes; a step needs 32 bytes of row left.
void Grey24Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels) {
    const __m256i toLanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i bgPairs = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
    const __m256i rWords = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
    const __m256i spread = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1));
    const __m256i fromLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    std::ptrdiff_t i = 0;
    for (; 3 * i + 32 <= 3 * pixels; i += 8) {
        const __m256i lanes = _mm256_permutevar8x32_epi32(Load256(src + 3 * i), toLanes);
        const __m256i y =
            Luma(_mm256_shuffle_epi8(lanes, bgPairs), _mm256_shuffle_epi8(lanes, rWords));
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(y, spread), fromLanes);
        Store128(dst + 3 * i, _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * i + 16),
                         _mm256_extracti128_si256(bytes, 1));
    }
    for (; i < pixels; ++i) {
        const std::uint8_t* p = src + 3 * i;
        std::uint8_t* d = dst + 3 * i;
        d[0] = d[1] = d[2] = std::uint8_t(ScalarLuma(p));
    }
}

// Eight pixels (32 bytes) per step, alpha taken over from the source.
void Grey32Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels) {
    const __m256i bgPairs = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1));
    const __m256i rWords = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1));
    const __m256i spread = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1));
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    std::ptrdiff_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i p = Load256(src + 4 * i);
        const __m256i y = Luma(_mm256_shuffle_epi8(p, bgPairs), _mm256_shuffle_epi8(p, rWords));
        Store256(dst + 4 * i,
                 _mm256_or_si256(_mm256_shuffle_epi8(y, spread), _mm256_and_si256(p, alpha)));
    }
    for (; i < pixels; ++i) {
        const std::uint8_t* p = src + 4 * i;
        std::uint8_t* d = dst + 4 * i;
        d[0] = d[1] = d[2] = std::uint8_t(ScalarLuma(p));
        d[3] = p[3];
    }
}
