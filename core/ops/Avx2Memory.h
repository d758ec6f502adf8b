#pragma once

// Unaligned vector loads and stores for the files compiled with -mavx2 (and only those).
// Internal linkage, so no AVX2 copy of them can stand in for code outside those files.

#include <immintrin.h>

static inline __m256i Load256(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
static inline void Store256(void* p, __m256i x) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), x);
}
static inline __m128i Load128(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
static inline void Store128(void* p, __m128i x) {
    _mm_storeu_si128(static_cast<__m128i*>(p), x);
}
