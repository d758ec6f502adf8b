// Crop: a rectangle of the picture becomes the picture, at the picture's own depth and with
// its palette. The rectangle may reach beyond the picture (a selection is not clamped to it);
// there the result is white, as Copy makes it.

#include "bitmap/PixelConversion.h"
#include "ops/ByteRaster.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"

#include <cstring>
#include <string>

using namespace picture_bands;

namespace {

// Left,top,width,height: four whole numbers, the size at least 1 x 1.
TOperationArgs ParseRectangle(const TOperationOption& option, const std::string& text) {
    TOperationArgs args;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        // A comma must follow each of the first three numbers and none may follow the fourth, so
        // both "1,2,3" and "1,2,3,4,5" are refused here.
        if ((i < 3) != (comma != std::string::npos))
            throw TOptionError{std::string(option.Flag) +
                               " needs X,Y,W,H (four whole numbers), not \"" + text + "\""};
        const std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
        // X and Y may be negative because the rectangle may start left of or above the picture; a
        // size starts at 1.
        args.Values.push_back(i < 2 ? ParseWholeNumber(option.Flag, part, -option.Max, option.Max)
                                    : ParseWholeNumber(option.Flag, part, 1, option.Max));
        start = comma + 1;
    }
    return args;
}

} // namespace

void CropPicture(const TBitmap& source, TBitmap& result, int left, int top, int width, int height,
                 int bandRows) {
    CropPicture(source, result, left, top, width, height, 0xFFFFFF, bandRows);
}

void CropPicture(const TBitmap& source, TBitmap& result, int left, int top, int width, int height,
                 std::uint32_t fill, int bandRows) {
    // Thrown before StartResult, so an empty rectangle leaves result untouched.
    if (width < 1 || height < 1)
        throw Exception("Crop: the rectangle of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels is empty");
    CheckPictureSize(width, height, source.PixelFormat());
    StartResult(source, result, width, height);
    const ByteRaster to = RasterOf(result);
    const int bpp = to.BytesPerPixel;
    // The fill as a pixel: B, G, R, opaque; in a palette picture the nearest entry.
    std::uint8_t white[4] = {std::uint8_t(fill), std::uint8_t(fill >> 8), std::uint8_t(fill >> 16),
                             255};
    // A one-byte pixel is a palette index, so the blue byte put in white[0] above is replaced by
    // an index. The copies below take bpp bytes, so the other three entries then go unused, as the
    // 255 does at three bytes per pixel.
    if (bpp == 1)
        white[0] =
            std::uint8_t(NearestPaletteIndex(source.Palette(), 0xFF000000u | (fill & 0xFFFFFF)));
    // The part of the rectangle that lies on the picture, in source coordinates; subtracting left
    // or top gives result coordinates.
    const TRect inside = TRect{left, top, left + width, top + height}.Intersected(
        {0, 0, source.Width(), source.Height()});
    // An empty source has no rows to point at; from is read only in rows where rowInside holds.
    const ConstByteRaster from = source.Empty() ? ConstByteRaster{} : ConstRasterOf(source);
    InBands(height, BandRows(bandRows, to.Stride, height), [&](int first, int count) {
        // The loop below writes just width * bpp bytes of a row, which leaves out the bytes
        // between there and the stride.
        ClearPadding(Rows(to, first, count));
        for (int r = first; r < first + count; ++r) {
            std::uint8_t* row = to.Row(r);
            const int y = top + r;
            const bool rowInside = !inside.IsEmpty() && y >= inside.Top && y < inside.Bottom;
            // Columns [a, b) of the result come from the source and the rest is fill. With left =
            // -2, width = 5 and a source 10 wide, inside runs from 0 to 3, so a = 2 and b = 5: two
            // fill pixels, then three copied. A row off the picture gets a = b = width, so the
            // first loop fills it whole and the last does nothing.
            const int a = rowInside ? inside.Left - left : width;
            const int b = rowInside ? inside.Right - left : width;
            for (int c = 0; c < a; ++c)
                std::memcpy(row + std::ptrdiff_t{c} * bpp, white, bpp);
            if (rowInside)
                std::memcpy(row + std::ptrdiff_t{a} * bpp,
                            from.Row(y) + std::ptrdiff_t{inside.Left} * bpp,
                            std::size_t(b - a) * bpp);
            for (int c = b; c < width; ++c)
                std::memcpy(row + std::ptrdiff_t{c} * bpp, white, bpp);
        }
    });
}

void CropPicture(TBitmap& picture, int left, int top, int width, int height) {
    InPlace(picture,
            [&](const TBitmap& s, TBitmap& r) { CropPicture(s, r, left, top, width, height); });
}

// The window's command crops to the selection, whose rectangle it gives as the arguments.
extern const TOperation Operation_crop;
// The one option text yields all four arguments, in the order a[0] to a[3] are passed on.
// ParseRectangle uses Max as the upper bound of each number and, negated, as the lower bound of X
// and Y.
const TOperation Operation_crop{
    .Name = "crop",
    .Menu = "Image1",
    .Action = "CropToSelection1",
    .Caption = "Crop to Selection",
    .WorkLabel = "Cropping",
    .Shortcut = "Ctrl+Shift+X",
    .Dialog = "selection",
    .Defaults = {{0, 0, 1, 1}},
    .Options = {{.Flag = "--crop",
                 .ValueName = "X,Y,W,H",
                 .Help = "the W x H pixels from (X, Y) on, white beyond the picture",
                 .Min = 1,
                 .Max = 1 << 30,
                 .Parse = ParseRectangle}},
    .ApplyInPlace = [](TBitmap& p,
                       const TOperationArgs& a) { CropPicture(p, a[0], a[1], a[2], a[3]); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int bandRows) { CropPicture(s, r, a[0], a[1], a[2], a[3], bandRows); },
};
