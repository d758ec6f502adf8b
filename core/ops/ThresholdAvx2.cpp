// The AVX2 variant of the threshold kernel's 3-byte rows. This file alone of the threshold
// kernel is compiled with -mavx2, and it is only called after the processor has been found to
// support AVX2. It includes no C++ library headers with inline functions: an AVX2 copy of such
// a function could be the one the linker keeps for the whole program.

#include "ops/Threshold.h"

#include "ops/Avx2Memory.h"

// Eight B, G, R pixels (24 bytes) per step. One 32-byte load is spread so that each 128-bit
// lane holds four pixels (bytes 0..11 and 12..23); in-lane shuffles widen B, G and R to
// 16-bit pairs for the multiply-add; the 0/255 result is spread back to 24 bytes and stored
// as exactly those 24 bytes (16 + 8), so a step never stores over bytes that the next step
// loads, which would stall the load behind the store. A step needs 32 bytes of row left; the
// rest goes pixel by pixel.
void Threshold24Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels, int limit) {
    const __m256i toLanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i bgPairs = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1));
    const __m256i rWords = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
    const __m256i spread = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1));
    const __m256i fromLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i bgWeights = _mm256_set1_epi32((587 << 16) | 114);
    const __m256i rWeight = _mm256_set1_epi32(299);
    const __m256i below = _mm256_set1_epi32(limit - 1);
    std::ptrdiff_t i = 0;
    for (; 3 * i + 32 <= 3 * pixels; i += 8) {
        const __m256i lanes = _mm256_permutevar8x32_epi32(Load256(src + 3 * i), toLanes);
        const __m256i s =
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(lanes, bgPairs), bgWeights),
                             _mm256_madd_epi16(_mm256_shuffle_epi8(lanes, rWords), rWeight));
        const __m256i white = _mm256_cmpgt_epi32(s, below);
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(white, spread), fromLanes);
        Store128(dst + 3 * i, _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * i + 16),
                         _mm256_extracti128_si256(bytes, 1));
    }
    for (; i < pixels; ++i) {
        const std::uint8_t* p = src + 3 * i;
        std::uint8_t* d = dst + 3 * i;
        const std::uint8_t v = 114 * p[0] + 587 * p[1] + 299 * p[2] < limit ? 0 : 255;
        d[0] = d[1] = d[2] = v;
    }
}
