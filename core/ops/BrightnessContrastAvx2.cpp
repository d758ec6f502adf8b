// The AVX2 variant of brightness/contrast's rows: 32 bytes at a time through the 256-entry
// table as sixteen tables of 16, each byte's low half the index into the table its high half
// picks. This file alone of brightness/contrast is compiled with -mavx2, and it is only called
// after the processor has been found to support AVX2. It includes no C++ library headers with
// inline functions: an AVX2 copy of such a function could be the one the linker keeps for the
// whole program.

#include "ops/BrightnessContrast.h"

#include "ops/Avx2Memory.h"

void LookUpBytesAvx2(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t n,
                     const std::uint8_t* of) {
    // Table k and table k + 8 share a step: a byte's own top bit, kept in its index, makes the
    // shuffle give 0 from the table it does not belong to.
    __m256i tables[16];
    for (int k = 0; k < 16; ++k)
        tables[k] = _mm256_broadcastsi128_si256(Load128(of + 16 * k));
    const __m256i keep = _mm256_set1_epi8(char(0x8F)), top = _mm256_set1_epi8(char(0x80));
    const __m256i three = _mm256_set1_epi8(0x07);
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = Load256(src + i);
        const __m256i low = _mm256_and_si256(v, keep);   // below 128: the index, else 0x80 + it
        const __m256i high = _mm256_xor_si256(low, top); // the other way round
        const __m256i group = _mm256_and_si256(_mm256_srli_epi16(v, 4), three);
        __m256i out = _mm256_setzero_si256();
        for (int k = 0; k < 8; ++k) {
            const __m256i both = _mm256_or_si256(_mm256_shuffle_epi8(tables[k], low),
                                                 _mm256_shuffle_epi8(tables[k + 8], high));
            out = _mm256_or_si256(
                out, _mm256_and_si256(both, _mm256_cmpeq_epi8(group, _mm256_set1_epi8(char(k)))));
        }
        Store256(dst + i, out);
    }
    for (; i < n; ++i)
        dst[i] = of[src[i]];
}
