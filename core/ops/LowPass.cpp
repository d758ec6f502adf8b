// The low-pass filter: passes of the 3 x 3 box filter, each sample becoming the sum of its
// neighbourhood divided by 9 and rounded down, the neighbourhood wrapping around the edges.
// B, G and R are filtered each as a plane of its own; the alpha byte of 4-byte pixels is kept.

#include "ops/LowPass.h"

#include "base/Exception.h"

#include "base/Parallel.h"
#include "ops/KernelSupport.h"
#include "ops/Kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

inline std::uint8_t Divide9(unsigned s) {
    return static_cast<std::uint8_t>((s * Div9Multiplier) >> 16);
}

// ---- baseline row functions (SSE2, which every x86-64 processor has) ----

void VerticalSum3Baseline(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
                          std::uint16_t* v, std::ptrdiff_t n) {
    const __m128i zero = _mm_setzero_si128();
    auto block = [&](std::ptrdiff_t i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        const __m128i lo =
            _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero)),
                          _mm_unpacklo_epi8(z, zero));
        const __m128i hi =
            _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero)),
                          _mm_unpackhi_epi8(z, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i + 8), hi);
    };
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16)
        block(i);
    if (i < n && n >= 16) {
        // The last samples in one block that overlaps the one before: the sums of the
        // overlap are written again, alike.
        block(n - 16);
        return;
    }
    for (; i < n; ++i)
        v[i] = static_cast<std::uint16_t>(a[i] + b[i] + c[i]);
}

void Divide9RowBaseline(const std::uint16_t* v, std::uint8_t* out, std::ptrdiff_t n, int step) {
    const __m128i mul = _mm_set1_epi16(Div9Multiplier);
    auto block = [&](std::ptrdiff_t i) {
        const std::uint16_t* p = v + i;
        const __m128i s0 =
            _mm_add_epi16(_mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - step)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + step)));
        const __m128i s1 = _mm_add_epi16(
            _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 - step)),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 + step)));
        const __m128i q = _mm_packus_epi16(_mm_mulhi_epu16(s0, mul), _mm_mulhi_epu16(s1, mul));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), q);
    };
    std::ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16)
        block(i);
    if (i < n && n >= 16) {
        block(n - 16); // overlapping the block before, as in VerticalSum3Baseline
        return;
    }
    for (; i < n; ++i)
        out[i] = Divide9(unsigned{v[i - step]} + v[i] + v[i + step]);
}

// Copies the B, G, R bytes of 4-byte pixels from src into dst, keeping dst's alpha.
void MergeColour32(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t pixels) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    std::ptrdiff_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        __m128i* q = reinterpret_cast<__m128i*>(dst + 4 * i);
        const __m128i d = _mm_loadu_si128(q);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(s, colour), _mm_andnot_si128(colour, d)));
    }
    for (; i < pixels; ++i)
        std::memcpy(dst + 4 * i, src + 4 * i, 3);
}

// ---- the pipeline ----

inline int Mod(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

// The rows a strip of the result reads. Filtering into another raster, every row comes from
// the source, which stays as it is. Filtering in place, the strip's own rows [first, end) are
// read in place and the `passes` rows above and below it (wrapping around the picture's edges)
// from copies taken before any strip was written, so that no strip sees another's results.
struct StripInput {
    const ConstByteRaster& source;
    int first, end, passes;
    const std::uint8_t* above; // in place: copies of rows first - passes .. first - 1
    const std::uint8_t* below; // in place: copies of rows end .. end + passes - 1
    std::size_t rowBytes;

    const std::uint8_t* Row(int e) const {
        if (above && e < first)
            return above + rowBytes * static_cast<std::size_t>(e - (first - passes));
        if (below && e >= end)
            return below + rowBytes * static_cast<std::size_t>(e - end);
        return source.Row(Mod(e, source.Height));
    }
};

// How often a strip looks whether its work was cancelled, and reports progress: every this
// many rows of its output.
constexpr int ReportRows = 16;

// Strips per thread: more balance the threads when the system keeps some waiting, fewer
// recompute fewer rows around the strips.
constexpr int StripsPerThread = 1;

// Runs `passes` box-filter passes over the rows of one strip in one sweep. Pass k (0-based)
// is a stage that keeps the last three rows of its input (the output of stage k - 1) in a
// ring and emits a row as soon as the row below it has arrived, straight into the ring of
// stage k + 1; the last stage writes the target. So all passes run over a few rows that stay
// in cache instead of sweeping the whole picture once per pass.
//
// The sweep reads the rows as the sequence of source indices first - passes .. end - 1 +
// passes (index e is row e mod H): each stage trims one row off either end, and the last
// stage emits exactly rows first .. end - 1. Output row r is written once index r + passes has
// been read, so in place the strip's own rows are all read before they are overwritten.
// Returns false when the work was cancelled on the way.
bool SweepStrip(const StripInput& in, const ByteRaster& target) {
    TWork* const work = CurrentWorkOfThread;
    const int passes = in.passes;
    const int bpp = target.BytesPerPixel;
    const std::ptrdiff_t n = target.RowBytes();
    const std::size_t rowBytes = in.rowBytes;
    const bool avx2 = UseAvx2Rows();
    auto verticalSum3 = avx2 ? VerticalSum3Avx2 : VerticalSum3Baseline;
    auto divide9Row = avx2 ? Divide9RowAvx2 : Divide9RowBaseline;
    const bool inPlace = in.source.Data == target.Data;

    std::unique_ptr<std::uint8_t[]> rings(new std::uint8_t[rowBytes * 3 * passes]);
    auto ring = [&](int stage, int index) {
        return &rings[rowBytes * static_cast<std::size_t>(3 * stage + Mod(index, 3))];
    };

    // Column sums with `bpp` wrapped samples on either side (the left neighbour of pixel 0
    // is pixel W - 1 and the right neighbour of pixel W - 1 is pixel 0).
    constexpr std::ptrdiff_t pad = 16;
    std::vector<std::uint16_t> columnSums(rowBytes + 2 * pad);
    std::uint16_t* v = columnSums.data() + pad;
    std::vector<std::uint8_t> colourRow(bpp == 4 ? rowBytes : 0);

    for (int e = in.first - passes; e <= in.end - 1 + passes; ++e) {
        std::memcpy(ring(0, e), in.Row(e), rowBytes);
        for (int k = 0; k < passes; ++k) {
            const int j = e - k - 1; // the row stage k can now emit
            if (j < in.first + k + 1 - passes)
                break;
            verticalSum3(ring(k, j - 1), ring(k, j), ring(k, j + 1), v, n);
            for (int i = 0; i < bpp; ++i) {
                v[i - bpp] = v[n - bpp + i];
                v[n + i] = v[i];
            }
            if (k + 1 < passes) {
                divide9Row(v, ring(k + 1, j), n, bpp);
                continue;
            }
            if (bpp == 4) {
                // The alpha bytes stay those of the source row.
                divide9Row(v, colourRow.data(), n, bpp);
                if (!inPlace)
                    std::memcpy(target.Row(j), in.source.Row(j), rowBytes);
                MergeColour32(colourRow.data(), target.Row(j), target.Width);
            } else {
                divide9Row(v, target.Row(j), n, bpp);
            }
            if (work && (j - in.first + 1) % ReportRows == 0) {
                work->Add(ReportRows);
                if (work->IsCancelled())
                    return false;
            }
        }
    }
    if (work)
        work->Add((in.end - in.first) % ReportRows);
    return true;
}

// `passes` passes (at most MaxStages) from source into target (which may be the source), in
// strips shared over the threads. Each strip recomputes the rows around it that its passes
// need, so the strips are independent (in place, once the rows around each are copied).
void LowPassRound(const ConstByteRaster& source, const ByteRaster& target, int passes) {
    const int h = source.Height;
    const std::size_t rowBytes = static_cast<std::size_t>(source.RowBytes());
    const bool inPlace = source.Data == target.Data;
    // A strip recomputes about passes - 1 rows per pass beyond its own; strips of at least
    // 4 passes' rows keep that below a quarter of their work (tests that split the smallest
    // work try every strip height).
    const int maxStrips = SmallWorkBytes() == 0 ? h : std::max(1, h / (4 * passes));
    const int strips =
        PiecesFor(static_cast<std::int64_t>(rowBytes) * h * passes, maxStrips, StripsPerThread);
    auto bounds = [&](int i) { return static_cast<int>(std::int64_t{h} * i / strips); };

    const std::size_t haloBytes = inPlace ? rowBytes * static_cast<std::size_t>(passes) : 0;
    std::unique_ptr<std::uint8_t[]> halos(inPlace ? new std::uint8_t[2 * haloBytes * strips]
                                                  : nullptr);
    auto above = [&](int i) {
        return inPlace ? &halos[2 * haloBytes * static_cast<std::size_t>(i)] : nullptr;
    };
    auto below = [&](int i) { return inPlace ? above(i) + haloBytes : nullptr; };
    if (inPlace) {
        // Copying the halos is not counted: the rows count once they are filtered.
        const TWorkScope untracked(nullptr);
        ForEachPiece(strips, [&](int i) {
            const int first = bounds(i), end = bounds(i + 1);
            for (int r = 0; r < passes; ++r) {
                std::memcpy(above(i) + rowBytes * r, source.Row(Mod(first - passes + r, h)),
                            rowBytes);
                std::memcpy(below(i) + rowBytes * r, source.Row(Mod(end + r, h)), rowBytes);
            }
        });
    }
    ForEachPiece(strips, [&](int i) {
        const StripInput in{source, bounds(i), bounds(i + 1), passes, above(i), below(i), rowBytes};
        SweepStrip(in, target);
    });
}

} // namespace

void BoxFilterPass(const ByteRaster& raster) {
    LowPassFilter(raster, 1);
}

void LowPassFilter(const ByteRaster& raster, int passes) {
    LowPassFilter(raster, raster, passes);
}

void LowPassFilter(const ConstByteRaster& source, const ByteRaster& target, int passes) {
    CheckBytesPerPixel(source, "LowPass filtering");
    if (target.Width != source.Width || target.Height != source.Height ||
        target.BytesPerPixel != source.BytesPerPixel)
        throw Exception("LowPass filtering: the result raster is " + std::to_string(target.Width) +
                        " x " + std::to_string(target.Height) + " with " +
                        std::to_string(target.BytesPerPixel) + " bytes per pixel, expected " +
                        std::to_string(source.Width) + " x " + std::to_string(source.Height) +
                        " with " + std::to_string(source.BytesPerPixel));
    if (source.Empty())
        return;
    const int h = source.Height;
    const std::size_t rowBytes = static_cast<std::size_t>(source.RowBytes());
    // The pipeline keeps three rows per pass; very many passes go in rounds of 16, the first
    // from the source into the target, the others in place. Each round counts the rows.
    constexpr int MaxStages = 16;
    passes = std::max(passes, 0);
    WorkExpect(std::int64_t{h} * std::max(1, (passes + MaxStages - 1) / MaxStages));
    if (passes == 0) {
        if (source.Data != target.Data)
            ForEachRowStrip(h, PiecesFor(static_cast<std::int64_t>(rowBytes) * h, h),
                            [&](int first, int end) {
                                for (int r = first; r < end; ++r)
                                    std::memcpy(target.Row(r), source.Row(r), rowBytes);
                            });
        else if (TWork* work = CurrentWorkOfThread)
            work->Add(h);
        return;
    }
    ConstByteRaster from = source;
    while (passes > 0) {
        const int now = std::min(passes, MaxStages);
        LowPassRound(from, target, now);
        from = target;
        passes -= now;
    }
}
