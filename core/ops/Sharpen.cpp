// Sharpen: an unsharp mask. The blur is a Gaussian of sigma = radius, cut at +-ceil(3 sigma)
// and normalised, taps beyond the edges taking the edge pixel; it is separable, first along
// each row, then down the columns. Each colour value v becomes
// clamp(floor(v + amount / 100 (v - blur) + 0.5)) where |v - blur| >= threshold, else stays
// v. Alpha is kept; a palette picture is sharpened in its colours and becomes 24-bit.
//
// The threads take strips of rows; each keeps the row blurs its columns need in a ring of
// 2 ceil(3 sigma) + 1 rows, so a strip recomputes only the row blurs at its ends. A row's blur
// depends on that row alone and every sum runs in one fixed order, so the result does not
// depend on the number of threads.

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/PixelConversion.h"
#include "ops/ByteRaster.h"
#include "ops/KernelSupport.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"
#include "ops/SharpenSums.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <functional>
#include <string>
#include <vector>

using namespace picture_bands;

namespace {

struct TSharpen {
    int Reach;                  // ceil(3 sigma)
    std::vector<float> Weights; // 2 Reach + 1, from -Reach on
    float Amount;               // amount / 100
    float Threshold;
};

TSharpen SharpenFor(int radiusHundredths, int amount, int threshold) {
    CheckRange("Sharpen", "radius in hundredths", radiusHundredths, 50, 1000);
    CheckRange("Sharpen", "amount", amount, 0, 500);
    CheckRange("Sharpen", "threshold", threshold, 0, 255);
    const double sigma = radiusHundredths / 100.0;
    TSharpen s;
    s.Reach = int(std::ceil(3 * sigma));
    std::vector<double> w;
    double sum = 0;
    for (int k = -s.Reach; k <= s.Reach; ++k) {
        w.push_back(std::exp(-double(k) * k / (2 * sigma * sigma)));
        sum += w.back();
    }
    for (double v : w)
        s.Weights.push_back(float(v / sum));
    s.Amount = float(amount / 100.0);
    s.Threshold = float(threshold);
    return s;
}

// Columns [Left, Right) of row y of the source as 3 floats a pixel (blue, green, red), with
// Reach columns more on either side, each column beyond the picture taking its edge column.
struct TRowReader {
    ConstByteRaster From;
    const std::uint32_t* Colours; // a palette picture's colours, else null
    int Reach;
    int Left, Right;

    void Read(int y, float* out) const {
        const std::uint8_t* s = From.Row(y);
        const int bpp = From.BytesPerPixel;
        const int first = Left - Reach, end = Right + Reach;
        // The columns inside the picture, then the edge columns repeated.
        const int lo = std::max(first, 0), hi = std::min(end, From.Width);
        float* p = out + 3 * std::ptrdiff_t{lo - first};
        if (Colours) {
            for (int x = lo; x < hi; ++x, p += 3) {
                const std::uint32_t c = Colours[s[x]];
                p[0] = float(c & 0xFF);
                p[1] = float(c >> 8 & 0xFF);
                p[2] = float(c >> 16 & 0xFF);
            }
        } else if (bpp == 3) {
            const std::uint8_t* b = s + 3 * std::ptrdiff_t{lo};
            const std::ptrdiff_t count = 3 * std::ptrdiff_t{hi - lo};
            for (std::ptrdiff_t i = 0; i < count; ++i)
                p[i] = b[i];
        } else {
            for (int x = lo; x < hi; ++x, p += 3)
                for (int k = 0; k < 3; ++k)
                    p[k] = s[bpp * x + k];
        }
        const float* left = out + 3 * std::ptrdiff_t{lo - first};
        const float* right = out + 3 * std::ptrdiff_t{hi - 1 - first};
        for (int x = first; x < lo; ++x)
            for (int k = 0; k < 3; ++k)
                out[3 * (x - first) + k] = left[k];
        for (int x = hi; x < end; ++x)
            for (int k = 0; k < 3; ++k)
                out[3 * (x - first) + k] = right[k];
    }
};

// d[i] = clamp(floor(x + 0.5), 0, 255) for x = v + amount (v - blur) where |v - blur| >=
// threshold, else v: four at a time (the clamped x + 0.5 is not negative, so truncation is
// the floor), the same lane by lane as the scalar form for the rest.
void Levels(const float* v, const float* blur, std::size_t n, float amount, float threshold,
            std::uint8_t* d) {
    const __m128 amounts = _mm_set1_ps(amount), thresholds = _mm_set1_ps(threshold);
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    auto four = [&](std::size_t i) {
        const __m128 value = _mm_loadu_ps(v + i);
        const __m128 diff = _mm_sub_ps(value, _mm_loadu_ps(blur + i));
        const __m128 keep = _mm_cmpge_ps(_mm_and_ps(diff, magnitude), thresholds);
        const __m128 x = _mm_add_ps(value, _mm_and_ps(keep, _mm_mul_ps(amounts, diff)));
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(x, half), zero), top));
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i low = _mm_packs_epi32(four(i), four(i + 4));
        const __m128i high = _mm_packs_epi32(four(i + 8), four(i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(low, high));
    }
    for (; i < n; ++i) {
        const float diff = v[i] - blur[i];
        const float x = std::fabs(diff) >= threshold ? v[i] + amount * diff : v[i];
        d[i] = std::uint8_t(int(std::min(std::max(x + 0.5f, 0.0f), 255.0f)));
    }
}

void SharpenRows(const TRowReader& reader, const TSharpen& s, const ByteRaster& to, int a, int b) {
    // Both forms give the same bytes: each sum runs in the same order, without fused
    // multiply-adds.
    auto sums = UseAvx2Rows() ? SymmetricSumsAvx2 : SymmetricSums;
    const int w = reader.Right - reader.Left, h = reader.From.Height, reach = s.Reach;
    const std::size_t n = 3 * std::size_t(w);
    const int ringRows = 2 * reach + 1;
    std::vector<float> padded(3 * std::size_t(w + 2 * reach));
    std::vector<float> ring(n * std::size_t(ringRows));
    std::vector<float> column(n);
    std::vector<std::uint8_t> levels(to.BytesPerPixel == 3 ? 0 : n);
    // The weights from the centre outward.
    const float* half = s.Weights.data() + reach;
    std::vector<const float*> before(std::size_t(reach) + 1), after(std::size_t(reach) + 1);
    auto slot = [&](int k) {
        return ring.data() + n * std::size_t(((k % ringRows) + ringRows) % ringRows);
    };
    // The row blur of row k (taken at the edge row beyond the picture) into its ring slot.
    auto blurRow = [&](int k) {
        reader.Read(std::clamp(k, 0, h - 1), padded.data());
        const float* centre = padded.data() + 3 * std::size_t(reach);
        for (int t = 1; t <= reach; ++t) {
            before[std::size_t(t)] = centre - 3 * t;
            after[std::size_t(t)] = centre + 3 * t;
        }
        sums(slot(k), before.data(), after.data(), centre, half, reach, n);
    };
    for (int k = a - reach; k < a + reach; ++k)
        blurRow(k);
    for (int y = a; y < b; ++y) {
        blurRow(y + reach);
        for (int t = 1; t <= reach; ++t) {
            before[std::size_t(t)] = slot(y - t);
            after[std::size_t(t)] = slot(y + t);
        }
        sums(column.data(), before.data(), after.data(), slot(y), half, reach, n);
        // The row's own values again, into the padded row's middle.
        reader.Read(y, padded.data());
        const float* v = padded.data() + 3 * std::size_t(reach);
        std::uint8_t* d = to.Row(y) + std::ptrdiff_t{reader.Left} * to.BytesPerPixel;
        if (to.BytesPerPixel == 3) {
            Levels(v, column.data(), n, s.Amount, s.Threshold, d);
        } else {
            Levels(v, column.data(), n, s.Amount, s.Threshold, levels.data());
            const std::uint8_t* alpha = reader.From.Row(y) + std::ptrdiff_t{reader.Left} * 4;
            for (int x = 0; x < w; ++x) {
                std::memcpy(d + 4 * x, levels.data() + 3 * x, 3);
                d[4 * x + 3] = alpha[4 * x + 3];
            }
        }
    }
    ClearPadding(Rows(to, a, b - a));
}

// The sharpened source into part of to (clipped to it), which has the source's size and the
// result's format.
void SharpenInto(const TBitmap& source, const ByteRaster& to, const TSharpen& s,
                 const TRect& part) {
    const TRect inside = part.Intersected(TRect{0, 0, to.Width, to.Height});
    if (inside.IsEmpty())
        return;
    std::uint32_t colours[256];
    const bool palette = source.PixelFormat() == pf8bit;
    if (palette)
        FillColourTable(source.Palette(), colours);
    const TRowReader reader{ConstRasterOf(source), palette ? colours : nullptr, s.Reach,
                            inside.Left, inside.Right};
    const int rows = inside.Height();
    WorkExpect(rows);
    // Two strips a thread: a strip recomputes the row blurs of 2 Reach rows at its ends.
    ForEachRowStrip(
        rows, PiecesFor(std::int64_t{inside.Width()} * rows * 48, rows, 2),
        [&](int a, int b) { SharpenRows(reader, s, to, a + inside.Top, b + inside.Top); });
}

void SharpenInto(const TBitmap& source, const ByteRaster& to, const TSharpen& s) {
    SharpenInto(source, to, s, TRect{0, 0, to.Width, to.Height});
}

TPixelFormat SharpenedFormat(const TBitmap& source) {
    return source.PixelFormat() == pf8bit ? pf24bit : source.PixelFormat();
}

} // namespace

void SharpenPicture(const TBitmap& source, TBitmap& result, int radiusHundredths, int amount,
                    int threshold, int) {
    const TSharpen s = SharpenFor(radiusHundredths, amount, threshold);
    if (source.Empty()) {
        result.Assign(source);
        return;
    }
    result.Allocate(source.Width(), source.Height(), SharpenedFormat(source), false);
    result.SetPalette({});
    result.SetStorage(source.Storage());
    result.SetMeta(source.Meta());
    SharpenInto(source, RasterOf(result), s);
}

void SharpenPicture(TBitmap& picture, int radiusHundredths, int amount, int threshold) {
    InPlace(picture, [&](const TBitmap& s, TBitmap& r) {
        SharpenPicture(s, r, radiusHundredths, amount, threshold, 0);
    });
}

namespace {

// RADIUS (0.5 to 10, up to two decimals),AMOUNT (0 to 500),THRESHOLD (0 to 255).
TOperationArgs ParseSharpen(const TOperationOption& option, const std::string& text) {
    const std::string want = std::string(option.Flag) +
                             " needs RADIUS,AMOUNT,THRESHOLD (RADIUS 0.5 to 10, AMOUNT 0 to 500, "
                             "THRESHOLD 0 to 255), not \"" +
                             text + "\"";
    const std::size_t c1 = text.find(',');
    const std::size_t c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
    if (c2 == std::string::npos || text.find(',', c2 + 1) != std::string::npos)
        throw TOptionError{want};
    try {
        const int radius = ParseDecimal(option.Flag, text.substr(0, c1), 0, 10, 2);
        if (radius < 50)
            throw TOptionError{want};
        return {{radius, ParseWholeNumber(option.Flag, text.substr(c1 + 1, c2 - c1 - 1), 0, 500),
                 ParseWholeNumber(option.Flag, text.substr(c2 + 1), 0, 255)}};
    } catch (const TOptionError&) {
        throw TOptionError{want};
    }
}

} // namespace

// Arguments: the radius in hundredths of a pixel, the amount in percent, the threshold.
extern const TOperation Operation_sharpen;
const TOperation Operation_sharpen{
    .Name = "sharpen",
    .Menu = "ImageProcessing1",
    .Action = "Sharpen1",
    .Caption = "Sharpen...",
    .WorkLabel = "Sharpening",
    .Shortcut = "Ctrl+Shift+H",
    .Dialog = "sharpen",
    .Defaults = {{100, 100, 0}},
    .Options = {{.Flag = "--sharpen",
                 .ValueName = "RADIUS,AMOUNT,THRESHOLD",
                 .Help = "unsharp mask: Gaussian of sigma RADIUS (0.5 to 10), AMOUNT percent of "
                         "the difference added (0 to 500) where it is at least THRESHOLD (0 to "
                         "255)",
                 .Min = 0,
                 .Max = 500,
                 .Parse = ParseSharpen}},
    .ApplyInPlace = [](TBitmap& p,
                       const TOperationArgs& a) { SharpenPicture(p, a[0], a[1], a[2]); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int bandRows) { SharpenPicture(s, r, a[0], a[1], a[2], bandRows); },
    // The preview writes the picture on view in place when it has the result's size and
    // format, so a step costs no new picture.
    .Preview =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a) {
            const TSharpen s = SharpenFor(a[0], a[1], a[2]);
            if (committed.Empty())
                return;
            if (preview.Width() != committed.Width() || preview.Height() != committed.Height() ||
                preview.PixelFormat() != SharpenedFormat(committed)) {
                TBitmap result;
                SharpenPicture(committed, result, a[0], a[1], a[2], 0);
                preview.TakeFrom(result);
                return;
            }
            if (!preview.Palette().empty())
                preview.SetPalette({});
            SharpenInto(committed, RasterOf(preview), s);
        },
    .PreviewPart =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a,
           const std::function<TRect(int, int)>& visible) {
            const TSharpen s = SharpenFor(a[0], a[1], a[2]);
            if (committed.Empty())
                return;
            if (preview.Width() != committed.Width() || preview.Height() != committed.Height() ||
                preview.PixelFormat() != SharpenedFormat(committed)) {
                preview.Allocate(committed.Width(), committed.Height(), SharpenedFormat(committed),
                                 false);
                preview.SetStorage(committed.Storage());
                preview.SetMeta(committed.Meta());
            }
            if (!preview.Palette().empty())
                preview.SetPalette({});
            SharpenInto(committed, RasterOf(preview), s,
                        visible(committed.Width(), committed.Height()));
        },
};
