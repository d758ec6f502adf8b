// The AVX2 variants of the left-to-right flip's row functions (see Flip.h). Only files named
// *Avx2.cpp are compiled with -mavx2; they are called only after the processor has been found
// to support AVX2, and include no C++ library headers with inline functions (an AVX2 copy of
// such a function could be the one the linker keeps for the whole program).

#include "ops/Flip.h"

#include "ops/Avx2Memory.h"

void Reverse8Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t n) {
    const __m256i rev = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_shuffle_epi8(Load256(src + i), rev);
        Store256(dst + n - 32 - i, _mm256_permute4x64_epi64(x, _MM_SHUFFLE(1, 0, 3, 2)));
    }
    for (; i < n; ++i)
        dst[n - 1 - i] = src[i];
}

// Four pixels per step: 16 bytes are loaded at source pixel p and stored so that they end
// where the four reversed pixels end in the target; the first 4 stored bytes then fall on
// target pixels further left, which later steps (or the pixel loop) write afterwards.
void Reverse24Avx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels) {
    const __m128i rev = _mm_setr_epi8(-1, -1, -1, -1, 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2);
    std::ptrdiff_t p = 0;
    for (; p + 6 <= pixels; p += 4) {
        const __m128i x = _mm_shuffle_epi8(Load128(src + 3 * p), rev);
        Store128(dst + 3 * (pixels - p) - 16, x);
    }
    for (; p < pixels; ++p) {
        const std::uint8_t* s = src + 3 * p;
        std::uint8_t* d = dst + 3 * (pixels - 1 - p);
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}
