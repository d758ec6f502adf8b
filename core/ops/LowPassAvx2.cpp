// The AVX2 variants of the low-pass filter's row functions (see LowPass.h). Only files named
// *Avx2.cpp are compiled with -mavx2; they are called only after the processor has been found
// to support AVX2, and include no C++ library headers with inline functions (an AVX2 copy of
// such a function could be the one the linker keeps for the whole program).

#include "ops/LowPass.h"

#include "ops/Avx2Memory.h"

void VerticalSum3Avx2(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                      std::uint16_t* v, std::ptrdiff_t n) {
    auto block = [&](std::ptrdiff_t i) {
        for (int half = 0; half < 32; half += 16) {
            const __m256i x = _mm256_cvtepu8_epi16(Load128(a + i + half));
            const __m256i y = _mm256_cvtepu8_epi16(Load128(b + i + half));
            const __m256i z = _mm256_cvtepu8_epi16(Load128(c + i + half));
            Store256(v + i + half, _mm256_add_epi16(_mm256_add_epi16(x, y), z));
        }
    };
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32)
        block(i);
    if (i < n && n >= 32) {
        // The last samples in one block that overlaps the one before: the sums of the
        // overlap are written again, alike.
        block(n - 32);
        return;
    }
    for (; i < n; ++i)
        v[i] = static_cast<std::uint16_t>(a[i] + b[i] + c[i]);
}

void Divide9RowAvx2(const std::uint16_t* v, std::uint8_t* out, std::ptrdiff_t n, int step) {
    const __m256i mul = _mm256_set1_epi16(Div9Multiplier);
    auto block = [&](std::ptrdiff_t i) {
        const std::uint16_t* p = v + i;
        const __m256i s0 =
            _mm256_add_epi16(_mm256_add_epi16(Load256(p - step), Load256(p)), Load256(p + step));
        const __m256i s1 = _mm256_add_epi16(
            _mm256_add_epi16(Load256(p + 16 - step), Load256(p + 16)), Load256(p + 16 + step));
        // packus works within lanes; the 64-bit permute restores the sample order.
        const __m256i q =
            _mm256_packus_epi16(_mm256_mulhi_epu16(s0, mul), _mm256_mulhi_epu16(s1, mul));
        Store256(out + i, _mm256_permute4x64_epi64(q, _MM_SHUFFLE(3, 1, 2, 0)));
    };
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32)
        block(i);
    if (i < n && n >= 32) {
        block(n - 32); // overlapping the block before, as in VerticalSum3Avx2
        return;
    }
    for (; i < n; ++i) {
        const unsigned s = unsigned{v[i - step]} + v[i] + v[i + step];
        out[i] = static_cast<std::uint8_t>((s * Div9Multiplier) >> 16);
    }
}
