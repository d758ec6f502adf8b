// The flips: top to bottom swaps the rows, left to right reverses the pixels of each row.
// Whole pixels move at the picture's own depth.

#include "ops/Flip.h"

#include "base/Parallel.h"
#include "ops/KernelSupport.h"

#include <emmintrin.h>

#include <cstring>
#include <vector>

namespace {

// Reverses the 16 bytes of x with SSE2 only: dwords, then words in dwords, then bytes.
inline __m128i ReverseBytes(__m128i x) {
    // Bytes 0 to 15 become 12 13 14 15, 8 9 10 11 and so on; the word swaps make the first group
    // 14 15 12 13, and the shifts 15 14 13 12.
    x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
    x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// Reads from the front and stores from the back. For n = 20 the vector step puts source bytes 0 to
// 15 at 4 to 19, and the loop puts 16 to 19 at 3 down to 0.
void Reverse8Baseline(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t n) {
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16 - i), ReverseBytes(x));
    }
    for (; i < n; ++i)
        dst[n - 1 - i] = src[i];
}

void Reverse24Baseline(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels) {
    const std::uint8_t* s = src;
    std::uint8_t* d = dst + 3 * (pixels - 1);
    for (std::ptrdiff_t i = 0; i < pixels; ++i, s += 3, d -= 3) {
        // The three bytes keep their order within the pixel; reversing them too would swap the
        // colour channels.
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

// Each pixel moves as one dword, so its channels stay in order. Of 6 pixels, 0 to 3 land on 2 to 5
// in one step, then 4 and 5 on 1 and 0.
void Reverse32(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels) {
    std::ptrdiff_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * (pixels - 4 - i)),
                         _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    for (; i < pixels; ++i)
        std::memcpy(dst + 4 * (pixels - 1 - i), src + 4 * i, 4);
}

} // namespace

void FlipPixels(const ConstByteRaster& s, const ByteRaster& t, int code) {
    const int h = s.Height, w = s.Width, bpp = s.BytesPerPixel;
    const std::size_t n = static_cast<std::size_t>(s.RowBytes());
    const std::int64_t bytes = static_cast<std::int64_t>(n) * h;
    const bool inPlace = s.Data == t.Data;
    // The flips only move bytes: bound by the memory, they use as many threads as it feeds.
    if (code == 0 && inPlace) {
        // Row r changes places with row h - 1 - r; the middle row of an odd height stays.
        const int pairs = h / 2;
        WorkExpect(pairs);
        ForEachRowStrip(
            pairs, MemoryPiecesFor(bytes, pairs),
            [&](int first, int end) {
                std::vector<std::uint8_t> temp(n);
                for (int r = first; r < end; ++r) {
                    std::memcpy(temp.data(), t.Row(r), n);
                    std::memcpy(t.Row(r), t.Row(h - 1 - r), n);
                    std::memcpy(t.Row(h - 1 - r), temp.data(), n);
                }
            },
            MemoryWorkThreads());
        return;
    }
    WorkExpect(h);
    if (code == 0) {
        ForEachRowStrip(
            h, MemoryPiecesFor(bytes, h),
            [&](int first, int end) {
                for (int r = first; r < end; ++r)
                    std::memcpy(t.Row(h - 1 - r), s.Row(r), n);
            },
            MemoryWorkThreads());
        return;
    }
    const bool avx2 = UseAvx2Rows();
    auto reverse8 = avx2 ? Reverse8Avx2 : Reverse8Baseline;
    auto reverse24 = avx2 ? Reverse24Avx2 : Reverse24Baseline;
    ForEachRowStrip(
        h, MemoryPiecesFor(bytes, h),
        [&](int first, int end) {
            std::vector<std::uint8_t> temp(inPlace ? n : 0);
            for (int r = first; r < end; ++r) {
                const std::uint8_t* src = s.Row(r);
                if (inPlace) {
                    std::memcpy(temp.data(), src, n);
                    src = temp.data();
                }
                if (bpp == 1)
                    reverse8(src, t.Row(r), w);
                else if (bpp == 3)
                    reverse24(src, t.Row(r), w);
                else
                    Reverse32(src, t.Row(r), w);
            }
        },
        MemoryWorkThreads());
}
