// Auto crop: the border rows and columns whose pixels all equal the top-left pixel (every byte
// of it, alpha too) go; a picture that is all that pixel stays as it is.

#include "base/Parallel.h"
#include "ops/ByteRaster.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"

#include <cstring>
#include <vector>

using namespace picture_bands;

// Rows are scanned in parallel into first and last, then a single pass merges them into one
// bounding box. Pixels are compared as raw bytes, so in a palette picture it is the index that
// must match, not the colour behind it.
TRect AutoCropRect(const TBitmap& picture) {
    const TRect whole{0, 0, picture.Width(), picture.Height()};
    if (picture.Empty())
        return whole;
    const ConstByteRaster r = ConstRasterOf(picture);
    const int bpp = r.BytesPerPixel;
    // Room for the widest pixel, 4 bytes; only the first bpp bytes are filled and compared.
    std::uint8_t corner[4];
    std::memcpy(corner, r.Row(0), std::size_t(bpp));
    // Per row: its first and last column unlike the corner (first = Width: none).
    std::vector<int> first(std::size_t(r.Height)), last(std::size_t(r.Height));
    WorkExpect(r.Height);
    ForEachRowStrip(r.Height, PiecesFor(r.RowBytes() * r.Height, r.Height), [&](int a, int b) {
        for (int y = a; y < b; ++y) {
            const std::uint8_t* row = r.Row(y);
            int f = 0;
            while (f < r.Width && std::memcmp(row + std::ptrdiff_t{f} * bpp, corner, bpp) == 0)
                ++f;
            int l = r.Width - 1;
            // Column f is known to differ, so l stops there at the latest. With columns 3 and 6
            // unlike the corner, f is 3 and l is 6; in a row without any, f is Width and this loop
            // does not run.
            while (l > f && std::memcmp(row + std::ptrdiff_t{l} * bpp, corner, bpp) == 0)
                --l;
            // Each strip writes only the entries of its own rows, so the threads need no lock.
            first[std::size_t(y)] = f;
            last[std::size_t(y)] = l;
        }
    });
    // Starts inside out, so the first row with a differing pixel sets all four sides; if there is
    // none, it stays empty and whole is returned.
    TRect keep{r.Width, r.Height, 0, 0};
    for (int y = 0; y < r.Height; ++y)
        if (first[std::size_t(y)] < r.Width) {
            keep.Left = std::min(keep.Left, first[std::size_t(y)]);
            // Right and Bottom are exclusive: first 3 and last 6 give Left 3, Right 7, a width of
            // 4.
            keep.Right = std::max(keep.Right, last[std::size_t(y)] + 1);
            keep.Top = std::min(keep.Top, y);
            keep.Bottom = y + 1;
        }
    return keep.IsEmpty() ? whole : keep;
}

void AutoCropPicture(const TBitmap& source, TBitmap& result, int bandRows) {
    const TRect keep = AutoCropRect(source);
    if (source.Empty()) {
        result.Assign(source);
        return;
    }
    CropPicture(source, result, keep.Left, keep.Top, keep.Width(), keep.Height(), bandRows);
}

void AutoCropPicture(TBitmap& picture) {
    // Two arguments with a const source pick the overload above, so this does not call itself.
    InPlace(picture, [](const TBitmap& s, TBitmap& r) { AutoCropPicture(s, r); });
}

extern const TOperation Operation_autocrop;
const TOperation Operation_autocrop{
    .Name = "auto-crop",
    .Menu = "Image1",
    .Action = "AutoCrop1",
    .Caption = "Auto Crop",
    .WorkLabel = "Auto crop",
    .Shortcut = "Ctrl+Alt+X",
    .Dialog = nullptr,
    .Defaults = {},
    .Options = {{.Flag = "--autocrop",
                 .ValueName = nullptr,
                 .Help = "remove the border of the top-left pixel's colour"}},
    .ApplyInPlace = [](TBitmap& p, const TOperationArgs&) { AutoCropPicture(p); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs&,
                int bandRows) { AutoCropPicture(s, r, bandRows); },
};
