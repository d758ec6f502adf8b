// Brightness and contrast: each colour byte v becomes
// clamp(floor(f (v - 128) + 128 + 2.55 B + 0.5)), f = tan((K + 100) / 200 * 90 degrees), K = 100
// taken as 99.9 (the tangent of 90 degrees has no value). A byte's result depends on its value
// alone, so the rule is worked out once for the 256 values and the pixels look it up.

#include "ops/BrightnessContrast.h"
#include "ops/ColourMaps.h"
#include "ops/KernelSupport.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"

#include <cmath>
#include <cstring>
#include <numbers>

using namespace picture_bands;

namespace {

struct TLevels {
    std::uint8_t Of[256];
};

TLevels LevelsFor(int brightness, int contrast) {
    CheckRange("Brightness/Contrast", "brightness", brightness, -100, 100);
    CheckRange("Brightness/Contrast", "contrast", contrast, -100, 100);
    const double k = contrast == 100 ? 99.9 : contrast;
    const double f = std::tan((k + 100.0) / 200.0 * (std::numbers::pi / 2.0));
    TLevels levels;
    for (int v = 0; v < 256; ++v) {
        const double x = std::floor(f * (v - 128) + 128.0 + 2.55 * brightness + 0.5);
        levels.Of[v] = std::uint8_t(std::clamp(x, 0.0, 255.0));
    }
    return levels;
}

void LevelColours(const std::uint8_t* src, std::uint8_t* dst, int pixels, int bpp,
                  const void* context) {
    const std::uint8_t* of = static_cast<const TLevels*>(context)->Of;
    if (bpp == 3 && UseAvx2Rows()) {
        LookUpBytesAvx2(src, dst, 3 * std::ptrdiff_t{pixels}, of);
        return;
    }
    if (bpp == 3) {
        // Eight bytes looked up into a word that is stored at once: the stores then need not
        // be kept in order with the table's loads, which they could otherwise overwrite.
        const int n = 3 * pixels;
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t in, out = 0;
            std::memcpy(&in, src + i, 8);
            for (int k = 0; k < 8; ++k)
                out |= std::uint64_t(of[(in >> (8 * k)) & 255]) << (8 * k);
            std::memcpy(dst + i, &out, 8);
        }
        for (; i < n; ++i)
            dst[i] = of[src[i]];
        return;
    }
    for (int i = 0; i < pixels; ++i, src += 4, dst += 4) {
        dst[0] = of[src[0]];
        dst[1] = of[src[1]];
        dst[2] = of[src[2]];
        dst[3] = src[3];
    }
}

} // namespace

void BrightnessContrastPicture(const TBitmap& source, TBitmap& result, int brightness, int contrast,
                               int bandRows) {
    const TLevels levels = LevelsFor(brightness, contrast);
    MapColours(source, result, LevelColours, &levels, bandRows);
}

void BrightnessContrastPicture(TBitmap& picture, int brightness, int contrast) {
    const TLevels levels = LevelsFor(brightness, contrast);
    InPlace(picture,
            [&](const TBitmap& s, TBitmap& r) { MapColours(s, r, LevelColours, &levels, 0); });
}

// Its two options set one step's two arguments: --brightness 20 --contrast 10 is one
// adjustment, as the dialog makes it.
extern const TOperation Operation_brightnesscontrast;
const TOperation Operation_brightnesscontrast{
    .Name = "brightness-contrast",
    .Menu = "ImageProcessing1",
    .Action = "BrightnessContrast1",
    .Caption = "Brightness/Contrast...",
    .WorkLabel = "Brightness/Contrast",
    .Shortcut = "Ctrl+Shift+B",
    .Dialog = "brightness-contrast",
    .Defaults = {{0, 0}},
    .Options = {{.Flag = "--brightness",
                 .ValueName = "B",
                 .Help = "lighter or darker by B (B from -100 to 100)",
                 .Min = -100,
                 .Max = 100,
                 .Slot = 0},
                {.Flag = "--contrast",
                 .ValueName = "K",
                 .Help = "more or less contrast by K (K from -100 to 100)",
                 .Min = -100,
                 .Max = 100,
                 .Slot = 1}},
    .ApplyInPlace = [](TBitmap& p,
                       const TOperationArgs& a) { BrightnessContrastPicture(p, a[0], a[1]); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int bandRows) { BrightnessContrastPicture(s, r, a[0], a[1], bandRows); },
    .Changes = [](const TOperationArgs& a) { return a[0] != 0 || a[1] != 0; },
    .Preview =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a) {
            const TLevels levels = LevelsFor(a[0], a[1]);
            MapColoursInto(committed, preview, LevelColours, &levels);
        },
    .PreviewPart =
        [](const TBitmap& committed, TBitmap& preview, const TOperationArgs& a,
           const std::function<TRect(int, int)>& visible) {
            const TLevels levels = LevelsFor(a[0], a[1]);
            MapColoursPart(committed, preview, LevelColours, &levels,
                           visible(committed.Width(), committed.Height()));
        },
};
