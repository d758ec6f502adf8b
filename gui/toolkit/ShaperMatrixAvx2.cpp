// Compiled with -mavx2; called only once the processor has been found to have AVX2.
#include <immintrin.h>

#include "toolkit/ShaperMatrix.h"

// Converts eight pixels at a time with the same 32-bit fixed-point steps as ConvertShaperRow, so
// both must be changed together to keep giving equal bytes. Each block is widened to one pixel a
// lane, looked up in the input curves, multiplied by the matrix, clipped and looked up in the
// output curves. Pixels too few for a full block go to ConvertShaperRow.
void ConvertShaperRowAvx2(const TShaperMatrix& t, const std::uint8_t* in, int bytesPerPixel,
                          std::uint32_t* out, int count) {
    const __m256i byte = _mm256_set1_epi32(0xFF), top = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(16384);
    __m256i m[3][3], add[3];
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 3; ++j)
            m[c][j] = _mm256_set1_epi32(t.matrix[c][j]);
        // 0x2000 is half of 1 << 14, so the later shift rounds to nearest: with no offset, a sum
        // of 8191 gives level 0 and 8192 gives 1.
        add[c] = _mm256_set1_epi32(int(std::uint32_t(t.offset[c]) + 0x2000u));
    }
    // Three-byte pixels: 24 bytes spread to one pixel a 32-bit lane.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    // The byte shuffle can't cross 128-bit halves, so `lanes` first puts pixels 0 to 3 in the
    // lower half and 4 to 7 in the upper; -1 zeroes the fourth byte.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // Each block of 8 reads 32 bytes, so three-byte pixels stop 11 pixels before the end.
    const int vectorEnd = bytesPerPixel == 4 ? count - 7 : count - 10;
    int i = 0;
    for (; i < vectorEnd; i += 8, in += 8 * bytesPerPixel) {
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        if (bytesPerPixel == 3)
            p = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(p, lanes), spread);
        const __m256i b = _mm256_i32gather_epi32(t.curveIn[2], _mm256_and_si256(p, byte), 4);
        const __m256i g = _mm256_i32gather_epi32(
            t.curveIn[1], _mm256_and_si256(_mm256_srli_epi32(p, 8), byte), 4);
        const __m256i r = _mm256_i32gather_epi32(
            t.curveIn[0], _mm256_and_si256(_mm256_srli_epi32(p, 16), byte), 4);
        __m256i levels[3];
        for (int c = 0; c < 3; ++c) {
            __m256i s = _mm256_add_epi32(_mm256_mullo_epi32(m[c][0], r), add[c]);
            s = _mm256_add_epi32(s, _mm256_mullo_epi32(m[c][1], g));
            s = _mm256_add_epi32(s, _mm256_mullo_epi32(m[c][2], b));
            // The arithmetic shift keeps the sign, so negative sums clip to 0 and the index stays
            // within 0..16384.
            s = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(s, 14), zero), one);
            // Four bytes read at each level; the tables are followed by padding.
            levels[c] = _mm256_and_si256(
                _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.curveOut[c]), s, 1), byte);
        }
        auto* o = reinterpret_cast<__m256i*>(out + i);
        __m256i v = _mm256_and_si256(_mm256_loadu_si256(o), top);
        v = _mm256_or_si256(v, _mm256_slli_epi32(levels[0], 16));
        v = _mm256_or_si256(v, _mm256_slli_epi32(levels[1], 8));
        v = _mm256_or_si256(v, levels[2]);
        _mm256_storeu_si256(o, v);
    }
    // `in` has already advanced with the blocks, so only `out` needs i added.
    if (i < count)
        ConvertShaperRow(t, in, bytesPerPixel, out + i, count - i);
}
