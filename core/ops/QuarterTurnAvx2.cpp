// The AVX2 variant of the 3-byte transposition behind the quarter turns (see QuarterTurn.h).
// Only files named *Avx2.cpp are compiled with -mavx2; they are called only after the
// processor has been found to support AVX2, and include no C++ library headers with inline
// functions (an AVX2 copy of such a function could be the one the linker keeps for the whole
// program).

#include "ops/QuarterTurn.h"

#include "ops/Avx2Memory.h"

// 4 x 4 pixel tiles: each source row's 4 pixels are widened to 4 dwords (B, G, R, 0), the
// 4 x 4 dwords transposed by interleaving, and each result narrowed back to 12 bytes, stored
// as 8 + 4 bytes so that no store reaches past the tile's pixels.
void Transpose24Avx2(const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst,
                     std::ptrdiff_t dstStep, int rows, int cols) {
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (int c = 0; c < cols; c += 4) {
        for (int r = 0; r < rows; r += 4) {
            const std::uint8_t* s = src + r * srcStep + 3 * c;
            // The next cache line of each row, wanted a few columns on: the rows of a block
            // are too many streams for the processor's own prefetching, and a column walk
            // waited for every line (twice as slow on one thread).
            for (int k = 0; k < 4; ++k)
                _mm_prefetch(reinterpret_cast<const char*>(s + k * srcStep + 64), _MM_HINT_T0);
            const __m128i a0 = _mm_shuffle_epi8(Load128(s), widen);
            const __m128i a1 = _mm_shuffle_epi8(Load128(s + srcStep), widen);
            const __m128i a2 = _mm_shuffle_epi8(Load128(s + 2 * srcStep), widen);
            const __m128i a3 = _mm_shuffle_epi8(Load128(s + 3 * srcStep), widen);
            const __m128i t0 = _mm_unpacklo_epi32(a0, a1);
            const __m128i t1 = _mm_unpacklo_epi32(a2, a3);
            const __m128i t2 = _mm_unpackhi_epi32(a0, a1);
            const __m128i t3 = _mm_unpackhi_epi32(a2, a3);
            const __m128i out[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                    _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
            std::uint8_t* d = dst + c * dstStep + 3 * r;
            for (int j = 0; j < 4; ++j, d += dstStep) {
                const __m128i x = _mm_shuffle_epi8(out[j], narrow);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), x);
                const int last = _mm_cvtsi128_si32(_mm_srli_si128(x, 8));
                __builtin_memcpy(d + 8, &last, 4);
            }
        }
    }
}
