// Hue, saturation and lightness: each colour goes into HSL (hue in degrees, saturation and
// lightness from 0 to 1), its hue turns by H degrees, its saturation is scaled by (100 + S) / 100
// (at most 1), its lightness moves L% of the way to white (L > 0) or to black (L < 0), and it
// comes back to bytes rounded to the nearest, halves up (within a millionth of a level). Alpha is
// kept; a palette picture changes its entries.

#include "ops/ColourMaps.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace picture_bands;

namespace {

struct THsl {
    double Turn;   // the hue's turn, as a fraction of the circle from 0 to 1
    double Scale;  // the saturation's factor
    double Toward; // the lightness's move: the fraction of the way to white (> 0) or black (< 0)
};

THsl HslFor(int hue, int saturation, int lightness) {
    CheckRange("Hue/Saturation", "hue", hue, -180, 180);
    CheckRange("Hue/Saturation", "saturation", saturation, -100, 100);
    CheckRange("Hue/Saturation", "lightness", lightness, -100, 100);
    return {(hue < 0 ? hue + 360 : hue) / 360.0, (100 + saturation) / 100.0, lightness / 100.0};
}

// A channel of the colour of hue t (a fraction of the circle, within one turn of 0 to 1) between
// p and q: rising over the first sixth, q to one half, falling to two thirds, p after.
inline double HueChannel(double p, double q, double t) {
    if (t < 0)
        t += 1;
    else if (t >= 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// To the nearest byte, halves up. Turned hues land on halves of a level often (a quarter turn of
// a colour whose channels differ by an odd number), where the last bit of a double would decide;
// the millionth of a level taken up here lets the rule, not the order of the arithmetic, decide.
// (A cut to a whole number is the floor for the positive values it takes here, and costs no
// call to the library's floor.)
inline std::uint8_t ToByte(double v) {
    const double x = v * 255 + 0.5 + 1e-6;
    return x <= 0 ? 0 : x >= 255 ? 255 : std::uint8_t(int(x));
}

// What a pixel's new lightness and saturation depend on, its largest and smallest channels,
// worked out once for every pair, with the very operations the rule takes per pixel (so the
// results are those bit for bit), and each channel's byte as a fraction.
struct TPair {
    double Q, P;       // the new colour's q and p (its largest and smallest channel)
    std::uint8_t Grey; // the new grey when the new saturation is 0
    bool Flat;         // whether it is
};

struct THslTables {
    THsl K;
    double Unit[256];         // v / 255
    std::vector<TPair> Pairs; // [largest * 256 + smallest], smallest <= largest

    explicit THslTables(const THsl& k) : K(k), Pairs(std::size_t{256} * 256) {
        for (int v = 0; v < 256; ++v)
            Unit[v] = v / 255.0;
        for (int top = 0; top < 256; ++top)
            for (int bottom = 0; bottom <= top; ++bottom) {
                const double mx = Unit[top], mn = Unit[bottom];
                double l = (mx + mn) / 2, sat = 0;
                if (mx != mn) {
                    const double c = mx - mn;
                    sat = l > 0.5 ? c / (2 - mx - mn) : c / (mx + mn);
                }
                sat = std::min(1.0, sat * k.Scale);
                l = k.Toward >= 0 ? l + (1 - l) * k.Toward : l * (1 + k.Toward);
                TPair& pair = Pairs[std::size_t(top) * 256 + std::size_t(bottom)];
                pair.Flat = sat == 0;
                pair.Grey = ToByte(l);
                pair.Q = l < 0.5 ? l * (1 + sat) : l + sat - l * sat;
                pair.P = 2 * l - pair.Q;
            }
    }
};

// B, G, R of one pixel into d.
inline void AdjustPixel(const std::uint8_t* s, std::uint8_t* d, const THslTables& t) {
    const int top = std::max({s[0], s[1], s[2]}), bottom = std::min({s[0], s[1], s[2]});
    const TPair& pair = t.Pairs[std::size_t(top) * 256 + std::size_t(bottom)];
    if (pair.Flat) {
        d[0] = d[1] = d[2] = pair.Grey;
        return;
    }
    const double r = t.Unit[s[2]], g = t.Unit[s[1]], b = t.Unit[s[0]];
    const double mx = t.Unit[top], mn = t.Unit[bottom];
    double h = 0;
    if (mx != mn) {
        const double c = mx - mn;
        if (mx == r)
            h = (g - b) / c + (g < b ? 6 : 0);
        else if (mx == g)
            h = (b - r) / c + 2;
        else
            h = (r - g) / c + 4;
        h /= 6;
    }
    h += t.K.Turn;
    if (h >= 1)
        h -= 1;
    d[2] = ToByte(HueChannel(pair.P, pair.Q, h + 1.0 / 3));
    d[1] = ToByte(HueChannel(pair.P, pair.Q, h));
    d[0] = ToByte(HueChannel(pair.P, pair.Q, h - 1.0 / 3));
}

void HslColours(const std::uint8_t* src, std::uint8_t* dst, int pixels, int bpp,
                const void* context) {
    const THslTables& t = *static_cast<const THslTables*>(context);
    for (int i = 0; i < pixels; ++i, src += bpp, dst += bpp) {
        AdjustPixel(src, dst, t);
        if (bpp == 4)
            dst[3] = src[3];
    }
}

} // namespace

void HueSaturationPicture(const TBitmap& source, TBitmap& result, int hue, int saturation,
                          int lightness, int bandRows) {
    const THslTables t(HslFor(hue, saturation, lightness));
    MapColours(source, result, HslColours, &t, bandRows);
}

void HueSaturationPicture(TBitmap& picture, int hue, int saturation, int lightness) {
    const THslTables t(HslFor(hue, saturation, lightness));
    InPlace(picture, [&](const TBitmap& s, TBitmap& r) { MapColours(s, r, HslColours, &t, 0); });
}

// Its three options set one step's three arguments, as the dialog's sliders do.
extern const TOperation Operation_huesaturation;
const TOperation Operation_huesaturation{
    .Name = "hue-saturation",
    .Menu = "ImageProcessing1",
    .Action = "HueSaturation1",
    .Caption = "Hue/Saturation...",
    .WorkLabel = "Hue/Saturation",
    .Shortcut = "Ctrl+Shift+U",
    .Dialog = "hue-saturation",
    .Defaults = {{0, 0, 0}},
    .Options = {{.Flag = "--hue",
                 .ValueName = "H",
                 .Help = "turn every hue by H degrees (H from -180 to 180)",
                 .Min = -180,
                 .Max = 180,
                 .Slot = 0},
                {.Flag = "--saturation",
                 .ValueName = "S",
                 .Help = "scale the saturation by (100 + S) / 100 (S from -100 to 100)",
                 .Min = -100,
                 .Max = 100,
                 .Slot = 1},
                {.Flag = "--lightness",
                 .ValueName = "L",
                 .Help = "move the lightness L% toward white, or toward black when L is negative "
                         "(L from -100 to 100)",
                 .Min = -100,
                 .Max = 100,
                 .Slot = 2}},
    .ApplyInPlace = [](TBitmap& p,
                       const TOperationArgs& a) { HueSaturationPicture(p, a[0], a[1], a[2]); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int bandRows) { HueSaturationPicture(s, r, a[0], a[1], a[2], bandRows); },
    .Changes = [](const TOperationArgs& a) { return a[0] != 0 || a[1] != 0 || a[2] != 0; },
    .Preview =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a) {
            const THslTables t(HslFor(a[0], a[1], a[2]));
            MapColoursInto(committed, preview, HslColours, &t);
        },
    .PreviewPart =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a,
           const std::function<TRect(int, int)>& visible) {
            const THslTables t(HslFor(a[0], a[1], a[2]));
            MapColoursPart(committed, preview, HslColours, &t,
                           visible(committed.Width(), committed.Height()));
        },
};
