// AVX2 versions of the row primitives. This file alone is compiled with -mavx2 and is only
// called after the processor has been found to support AVX2. It includes no C++ library
// headers with inline functions: an AVX2 copy of such a function could be the one the linker
// keeps for the whole program.

#include "ops/KernelRows.h"

#include <immintrin.h>

namespace {

inline __m256i Load256(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
inline void Store256(void* p, __m256i x) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), x);
}
inline __m128i Load128(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline void Store128(void* p, __m128i x) {
    _mm_storeu_si128(static_cast<__m128i*>(p), x);
}

constexpr int Div9Multiplier = 7282; // see Kernels.cpp for why this divides exactly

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

void VerticalSum3Avx2(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                      std::uint16_t* v, std::ptrdiff_t n) {
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int half = 0; half < 32; half += 16) {
            const __m256i x = _mm256_cvtepu8_epi16(Load128(a + i + half));
            const __m256i y = _mm256_cvtepu8_epi16(Load128(b + i + half));
            const __m256i z = _mm256_cvtepu8_epi16(Load128(c + i + half));
            Store256(v + i + half, _mm256_add_epi16(_mm256_add_epi16(x, y), z));
        }
    }
    for (; i < n; ++i)
        v[i] = static_cast<std::uint16_t>(a[i] + b[i] + c[i]);
}

void Divide9RowAvx2(const std::uint16_t* v, std::uint8_t* out, std::ptrdiff_t n, int step) {
    const __m256i mul = _mm256_set1_epi16(Div9Multiplier);
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const std::uint16_t* p = v + i;
        const __m256i s0 =
            _mm256_add_epi16(_mm256_add_epi16(Load256(p - step), Load256(p)), Load256(p + step));
        const __m256i s1 = _mm256_add_epi16(
            _mm256_add_epi16(Load256(p + 16 - step), Load256(p + 16)), Load256(p + 16 + step));
        // packus works within lanes; the 64-bit permute restores the sample order.
        const __m256i q =
            _mm256_packus_epi16(_mm256_mulhi_epu16(s0, mul), _mm256_mulhi_epu16(s1, mul));
        Store256(out + i, _mm256_permute4x64_epi64(q, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    for (; i < n; ++i) {
        const unsigned s = unsigned{v[i - step]} + v[i] + v[i + step];
        out[i] = static_cast<std::uint8_t>((s * Div9Multiplier) >> 16);
    }
}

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

} // namespace

const KernelRowOps Avx2RowOps = {Threshold24Avx2, VerticalSum3Avx2, Divide9RowAvx2,
                                 Reverse8Avx2,    Reverse24Avx2,    Transpose24Avx2};
