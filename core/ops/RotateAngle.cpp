// Rotation by any angle. The canvas grows to hold the turned picture: ceil(W |cos| + H |sin|)
// by ceil(W |sin| + H |cos|). Each new pixel's centre is turned back about the new canvas's
// centre onto the picture's own centre, and the picture is sampled there with Catmull-Rom's
// bicubic (a = -0.5, 4 x 4 taps, separable weights). The picture lies on the fill colour: taps
// beyond its edges take the fill colour, so the outline is smooth and a pixel whose taps all
// lie beyond the picture is the fill colour exactly. With alpha the colours are sampled
// premultiplied by it and the fill is opaque; a 32-bit picture whose fourth bytes are not
// alpha samples them as a fourth colour. A palette picture is sampled in its colours and
// becomes 24-bit. Multiples of 90 degrees move whole pixels, exactly, in the picture's own
// format.
//
// Every pixel is worked out on its own from its position, in one fixed order, so the result
// does not depend on the number of threads.

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/PixelConversion.h"
#include "ops/ByteRaster.h"
#include "ops/KernelSupport.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"
#include "ops/RotateTaps.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <functional>
#include <numbers>
#include <string>

using namespace picture_bands;

namespace {

struct TTurn {
    double Cos, Sin;
    int Width, Height; // of the new canvas
};

TTurn TurnFor(int width, int height, int hundredths) {
    const double a = hundredths / 100.0 * std::numbers::pi / 180.0;
    TTurn t{std::cos(a), std::sin(a), 0, 0};
    const double c = std::fabs(t.Cos), s = std::fabs(t.Sin);
    // The slack keeps a side that is whole but for rounding from growing by a pixel.
    t.Width = std::max(1, int(std::ceil(width * c + height * s - 1e-9)));
    t.Height = std::max(1, int(std::ceil(width * s + height * c - 1e-9)));
    return t;
}

// Catmull-Rom's weights of the taps at -1, 0, 1, 2 for a position t (0 <= t < 1) past tap 0.
inline void CubicWeights(float t, float w[4]) {
    const float t2 = t * t, t3 = t2 * t;
    w[0] = 0.5f * (-t3 + 2 * t2 - t);
    w[1] = 0.5f * (3 * t3 - 5 * t2 + 2);
    w[2] = 0.5f * (-3 * t3 + 4 * t2 + t);
    w[3] = 0.5f * (t3 - t2);
}

// clamp(floor(v + 0.5), 0, 255): after the clamp the value is not negative, where truncation
// is the floor.
inline std::uint8_t Level(float v) {
    return std::uint8_t(int(std::clamp(v + 0.5f, 0.0f, 255.0f)));
}

// The picture's samples as floats, by tap. Each tap is one vector of four lanes (blue, green,
// red and alpha or a fourth colour; for 3 bytes a pixel the fourth lane is unused). The
// vectors do lane by lane exactly what scalar code in the same order would, so the taps near
// the edges, worked out one by one, follow the same sums.
template <TSampling Mode> struct TTaps {
    static constexpr int Channels = Mode == smColour3 || Mode == smPalette ? 3 : 4;
    ConstByteRaster From;
    const float* Colours; // the palette's colours, 4 floats each (smPalette)
    float Fill[4];

    __m128 Tap(const std::uint8_t* p) const {
        if constexpr (Mode == smPalette)
            return _mm_loadu_ps(Colours + 4 * std::size_t(*p));
        else
            return rotate_baseline::Tap<Mode == smPremultiplied4>(p);
    }

    // Whether the 4 x 4 taps about (i, j) lie inside the picture, and for 3 bytes a pixel
    // not at its last pixel, whose fourth byte may lie past the rows.
    bool Inside(int i, int j) const {
        return i - 1 >= 0 && i + 2 < From.Width && j - 1 >= 0 && j + 2 < From.Height &&
               (Mode != smColour3 || j + 2 < From.Height - 1 || i + 2 < From.Width - 1);
    }

    // The sample at source position (u, v) in pixel units, pixel centres on whole numbers.
    void Sample(double u, double v, std::uint8_t* out) const {
        const double fu = std::floor(u), fv = std::floor(v);
        const int i = int(fu), j = int(fv);
        const int bpp = From.BytesPerPixel;
        __m128 acc;
        if (i + 2 < 0 || i - 1 >= From.Width || j + 2 < 0 || j - 1 >= From.Height) {
            acc = _mm_loadu_ps(Fill);
        } else {
            float wx[4], wy[4];
            CubicWeights(float(u - fu), wx);
            CubicWeights(float(v - fv), wy);
            const bool inside = Inside(i, j);
            const __m128 fill = _mm_loadu_ps(Fill);
            acc = _mm_setzero_ps();
            for (int n = 0; n < 4; ++n) {
                const int y = j - 1 + n;
                __m128 row = _mm_setzero_ps();
                if (inside) {
                    const std::uint8_t* p = From.Row(y) + std::ptrdiff_t{i - 1} * bpp;
                    for (int m = 0; m < 4; ++m)
                        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(wx[m]), Tap(p + m * bpp)));
                } else {
                    for (int m = 0; m < 4; ++m) {
                        const int x = i - 1 + m;
                        __m128 tap = fill;
                        if (x >= 0 && x < From.Width && y >= 0 && y < From.Height) {
                            const std::uint8_t* p = From.Row(y) + std::ptrdiff_t{x} * bpp;
                            std::uint8_t bytes[4] = {0, 0, 0, 0};
                            std::memcpy(bytes, p, std::size_t(bpp));
                            tap = Tap(Mode == smPalette ? p : bytes);
                        }
                        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(wx[m]), tap));
                    }
                }
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wy[n]), row));
            }
        }
        float sum[4];
        _mm_storeu_ps(sum, acc);
        Finish(sum, out);
    }

    // The bytes of a pixel from its sums.
    void Finish(const float* sum, std::uint8_t* out) const {
        if constexpr (Mode == smPremultiplied4) {
            const std::uint8_t a = Level(sum[3]);
            out[3] = a;
            for (int k = 0; k < 3; ++k)
                out[k] = a > 0 ? Level(sum[k] * 255.0f / sum[3]) : 0;
        } else {
            for (int k = 0; k < Channels; ++k)
                out[k] = Level(sum[k]);
        }
    }
};

// The pixels of part (inside to) of the turned picture.
template <TSampling Mode>
void TurnRows(const TTaps<Mode>& taps, const TTurn& turn, const ByteRaster& to, const TRect& part) {
    const int bpp = to.BytesPerPixel;
    // Centres: the new canvas's and the picture's, in pixel units; a pixel's centre is at
    // its index + 0.5, and a tap at whole number i is the centre of pixel i.
    const double cx = to.Width / 2.0, cy = to.Height / 2.0;
    const double sx = taps.From.Width / 2.0 - 0.5, sy = taps.From.Height / 2.0 - 0.5;
    WorkExpect(part.Height());
    ForEachRowStrip(
        part.Height(), PiecesFor(std::int64_t{part.Width()} * part.Height() * 64, part.Height()),
        [&](int a, int b) {
            a += part.Top;
            b += part.Top;
            // Pixels whose taps lie inside the picture go in runs to the
            // sums (the AVX2 form two at a time), the rest one by one.
            constexpr int Run = 64;
            rotate_taps::TInsideTap run[Run];
            int columns[Run];
            alignas(32) float sums[4 * Run];
            const bool avx2 = UseAvx2Rows();
            for (int y = a; y < b; ++y) {
                std::uint8_t* d = to.Row(y);
                const double dy = y + 0.5 - cy;
                for (int x0 = part.Left; x0 < part.Right; x0 += Run) {
                    const int x1 = std::min(part.Right, x0 + Run);
                    int count = 0;
                    for (int x = x0; x < x1; ++x) {
                        const double dx = x + 0.5 - cx;
                        // The turn is clockwise on the screen (rows downward),
                        // so its inverse takes (dx, dy) back by the transposed
                        // matrix.
                        const double u = sx + turn.Cos * dx + turn.Sin * dy;
                        const double v = sy - turn.Sin * dx + turn.Cos * dy;
                        const double fu = std::floor(u), fv = std::floor(v);
                        const int i = int(fu), j = int(fv);
                        if (Mode == smPalette || !taps.Inside(i, j)) {
                            taps.Sample(u, v, d + std::ptrdiff_t{x} * bpp);
                            continue;
                        }
                        rotate_taps::TInsideTap& t = run[count];
                        t.Top =
                            taps.From.Row(j - 1) + std::ptrdiff_t{i - 1} * taps.From.BytesPerPixel;
                        CubicWeights(float(u - fu), t.Wx);
                        CubicWeights(float(v - fv), t.Wy);
                        columns[count++] = x;
                    }
                    if (count == 0)
                        continue;
                    constexpr int kind = Mode == smColour3 ? 3 : Mode == smPremultiplied4 ? 5 : 4;
                    (avx2 ? rotate_taps::InsideSumsAvx2
                          : rotate_baseline::InsideSums)(run, count, taps.From.Stride, kind, sums);
                    for (int k = 0; k < count; ++k)
                        taps.Finish(sums + 4 * k, d + std::ptrdiff_t{columns[k]} * bpp);
                }
            }
            ClearPadding(Rows(to, a, b - a));
        });
}

} // namespace

void RotatedSize(int width, int height, int hundredths, int& newWidth, int& newHeight) {
    if (hundredths % 9000 == 0) {
        const bool swaps = (hundredths / 9000) % 2 != 0;
        newWidth = swaps ? height : width;
        newHeight = swaps ? width : height;
        return;
    }
    const TTurn t = TurnFor(width, height, hundredths);
    newWidth = t.Width;
    newHeight = t.Height;
}

namespace {

TPixelFormat TurnedFormat(const TBitmap& source) {
    return source.PixelFormat() == pf8bit ? pf24bit : source.PixelFormat();
}

// The picture turned by an angle that is not a multiple of 90 degrees: result becomes a new
// picture of the turned size (unless it has that size and format already and allocate is
// not set) and gets the pixels of part of it (clipped to it; null: all of them).
void TurnByAngle(const TBitmap& source, TBitmap& result, int hundredths, std::uint32_t fill,
                 const TRect* part, bool allocate) {
    const TTurn turn = TurnFor(source.Width(), source.Height(), hundredths);
    const TPixelFormat format = TurnedFormat(source);
    CheckPictureSize(turn.Width, turn.Height, format);
    if (allocate || result.Width() != turn.Width || result.Height() != turn.Height ||
        result.PixelFormat() != format)
        result.Allocate(turn.Width, turn.Height, format, false);
    if (!result.Palette().empty())
        result.SetPalette({});
    result.SetStorage(source.Storage());
    result.SetMeta(source.Meta());
    const TRect whole{0, 0, turn.Width, turn.Height};
    const TRect inside = part ? part->Intersected(whole) : whole;
    if (inside.IsEmpty())
        return;
    const ByteRaster to = RasterOf(result);
    const ConstByteRaster from = ConstRasterOf(source);
    // The fill in the pixels' byte order (blue, green, red), opaque.
    const float fillBytes[4] = {float(fill & 0xFF), float(fill >> 8 & 0xFF),
                                float(fill >> 16 & 0xFF), 255.0f};
    auto run = [&](auto taps) {
        std::copy(fillBytes, fillBytes + 4, taps.Fill);
        TurnRows(taps, turn, to, inside);
    };
    if (source.PixelFormat() == pf8bit) {
        std::uint32_t table[256];
        FillColourTable(source.Palette(), table);
        alignas(16) float colours[4 * 256];
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 4; ++k)
                colours[4 * i + k] = k < 3 ? float(table[i] >> (8 * k) & 0xFF) : 0.0f;
        run(TTaps<smPalette>{from, colours, {}});
    } else if (source.PixelFormat() == pf24bit) {
        run(TTaps<smColour3>{from, nullptr, {}});
    } else if (source.Storage().NoAlpha) {
        run(TTaps<smPlain4>{from, nullptr, {}});
    } else {
        run(TTaps<smPremultiplied4>{from, nullptr, {}});
    }
}

} // namespace

void RotatePictureBy(const TBitmap& source, TBitmap& result, int hundredths, std::uint32_t fill,
                     int bandRows) {
    CheckRange("Rotate", "angle in hundredths of a degree", hundredths, -36000, 36000);
    if (hundredths % 9000 == 0) {
        RotatePicture(source, result, hundredths / 100, bandRows);
        return;
    }
    if (source.Empty()) {
        result.Assign(source);
        return;
    }
    TurnByAngle(source, result, hundredths, fill, nullptr, true);
}

void RotatePictureBy(TBitmap& picture, int hundredths, std::uint32_t fill) {
    if (picture.Empty())
        return;
    InPlace(picture,
            [&](const TBitmap& s, TBitmap& r) { RotatePictureBy(s, r, hundredths, fill, 0); });
}

namespace {

// DEG with up to two decimals, then :RRGGBB (white when left out).
TOperationArgs ParseTurn(const TOperationOption& option, const std::string& text) {
    const std::size_t colon = text.find(':');
    const int hundredths =
        ParseDecimal(option.Flag, text.substr(0, colon), option.Min, option.Max, 2);
    const int fill =
        colon == std::string::npos ? 0xFFFFFF : ParseColour(option.Flag, text.substr(colon + 1));
    return {{hundredths, fill}};
}

} // namespace

// Arguments: the angle clockwise in hundredths of a degree, the fill colour.
extern const TOperation Operation_rotateangle;
const TOperation Operation_rotateangle{
    .Name = "rotate",
    .Menu = "Image1",
    .Action = "Rotate1",
    .Caption = "Rotate...",
    .WorkLabel = "Rotating",
    .Shortcut = nullptr,
    .Dialog = "rotate",
    .Defaults = {{0, 0xFFFFFF}},
    .Options = {{.Flag = "--rotate",
                 .ValueName = "DEG[:RRGGBB]",
                 .Help = "turn clockwise by DEG degrees (-360 to 360, up to two decimals; "
                         "multiples of 90 exact), the new corners in colour RRGGBB (white)",
                 .Min = -360,
                 .Max = 360,
                 .Parse = ParseTurn}},
    .ApplyInPlace = [](TBitmap& p,
                       const TOperationArgs& a) { RotatePictureBy(p, a[0], std::uint32_t(a[1])); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int bandRows) { RotatePictureBy(s, r, a[0], std::uint32_t(a[1]), bandRows); },
    .Changes = [](const TOperationArgs& a) { return a[0] % 36000 != 0; },
    // The preview is the command's result: the view takes the turned picture's size.
    .Preview =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a) {
            if (a[0] % 36000 == 0) {
                preview.Assign(committed);
                return;
            }
            TBitmap turned;
            RotatePictureBy(committed, turned, a[0], std::uint32_t(a[1]), 0);
            preview.TakeFrom(turned);
        },
    // The part on view first: the picture on view takes the turned size, then the pixels
    // the view shows of it.
    .PreviewPart =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a,
           const std::function<TRect(int, int)>& visible) {
            if (a[0] % 9000 == 0 || committed.Empty()) {
                Operation_rotateangle.Preview(committed, preview, a);
                return;
            }
            int w = 0, h = 0;
            RotatedSize(committed.Width(), committed.Height(), a[0], w, h);
            const TRect none{};
            TurnByAngle(committed, preview, a[0], std::uint32_t(a[1]), &none, false);
            const TRect part = visible(w, h);
            TurnByAngle(committed, preview, a[0], std::uint32_t(a[1]), &part, false);
        },
};
