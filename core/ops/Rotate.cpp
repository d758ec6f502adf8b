// Rotation by whole quarter turns: the half turn as both flips at once (each row of the result
// is a source row read backwards, pixel by pixel), the quarter turns those of Flip/Rotate.
// Whole pixels move at the picture's own depth, so the result is exact and keeps the palette.

#include "base/Parallel.h"
#include "ops/ByteRaster.h"
#include "ops/Kernels.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"

#include <cstring>
#include <string>

using namespace picture_bands;

namespace {

template <int Bpp> void ReverseRow(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    const std::uint8_t* s = src + std::ptrdiff_t{pixels - 1} * Bpp;
    for (int i = 0; i < pixels; ++i, s -= Bpp, dst += Bpp)
        std::memcpy(dst, s, Bpp);
}

// Rows [first, first + count) of the half-turned source into the same rows of target.
void HalfTurnRows(const ConstByteRaster& source, const ByteRaster& target, int first, int count) {
    auto reverse = source.BytesPerPixel == 1   ? ReverseRow<1>
                   : source.BytesPerPixel == 3 ? ReverseRow<3>
                                               : ReverseRow<4>;
    for (int r = first; r < first + count; ++r)
        reverse(source.Row(source.Height - 1 - r), target.Row(r), source.Width);
}

// Quarter turns clockwise for a whole number of degrees that is a multiple of 90.
int QuarterTurns(int degrees) {
    return ((degrees / 90) % 4 + 4) % 4;
}

} // namespace

void RotatePicture(const TBitmap& source, TBitmap& result, int degrees, int bandRows) {
    CheckRange("Rotate", "angle", degrees, -360, 360);
    if (degrees % 90 != 0)
        throw Exception("Rotate: the angle " + std::to_string(degrees) +
                        " is not a multiple of 90 degrees");
    const int turns = QuarterTurns(degrees);
    if (turns == 1 || turns == 3) {
        FlipRotatePicture(source, result,
                          turns == 1 ? frQuarterTurnClockwise : frQuarterTurnCounterClockwise,
                          bandRows);
        return;
    }
    StartResult(source, result, source.Width(), source.Height());
    if (source.Empty())
        return;
    const ConstByteRaster from = ConstRasterOf(source);
    const ByteRaster to = RasterOf(result);
    // One share-out over the threads for the whole picture (the bands' height changes
    // nothing): each strip reports its rows, and a cancel stops the strips not yet started.
    (void)bandRows;
    WorkExpect(to.Height);
    ForEachRowStrip(to.Height, PiecesFor(to.RowBytes() * to.Height, to.Height), [&](int a, int b) {
        ClearPadding(Rows(to, a, b - a));
        if (turns == 0)
            std::memcpy(to.Row(a), from.Row(a), std::size_t(from.Stride) * std::size_t(b - a));
        else
            HalfTurnRows(from, to, a, b - a);
    });
}

void RotatePicture(TBitmap& picture, int degrees) {
    if (picture.Empty())
        return;
    InPlace(picture, [degrees](const TBitmap& s, TBitmap& r) { RotatePicture(s, r, degrees); });
}

// The half turn of the Image menu; pictavo-cli's --rotate (Rotate...) turns by any angle.
extern const TOperation Operation_rotate;
const TOperation Operation_rotate{
    .Name = "rotate-180",
    .Menu = "Image1",
    .Action = "Rotate1801",
    .Caption = "Rotate 180\u00b0",
    .WorkLabel = "Rotating",
    .Shortcut = "Ctrl+J",
    .Dialog = nullptr,
    .Defaults = {{180}},
    .ApplyInPlace = [](TBitmap& p, const TOperationArgs& a) { RotatePicture(p, a[0]); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int bandRows) { RotatePicture(s, r, a[0], bandRows); },
    // Whole turns move whole pixels: turning back by as much undoes one.
    .Reverse =
        [](const TOperationArgs& a, TOperationArgs& backward) {
            if (a[0] % 360 == 0)
                return false;
            backward = {{-a[0]}};
            return true;
        },
};
