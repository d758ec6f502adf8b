// Greyscale: each colour becomes (Y, Y, Y) with Y = (299 R + 587 G + 114 B) / 1000, integer
// division, the luma thresholding compares.

#include "ops/Greyscale.h"
#include "ops/ColourMaps.h"
#include "ops/KernelSupport.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"

using namespace picture_bands;

namespace {

template <int Bpp> void GreyRow(const std::uint8_t* src, std::uint8_t* dst, int pixels) {
    for (int i = 0; i < pixels; ++i, src += Bpp, dst += Bpp) {
        // The weights add up to 1000, so y stays within a byte: white gives 255000 / 1000 = 255,
        // pure red 76245 / 1000 = 76. All three channels are read before any is written, which
        // lets src be dst.
        const unsigned y = (114u * src[0] + 587u * src[1] + 299u * src[2]) / 1000u;
        dst[0] = dst[1] = dst[2] = std::uint8_t(y);
        if constexpr (Bpp == 4)
            dst[3] = src[3];
    }
}

// The row function handed to MapColours; it needs no context, hence the nullptr there. Any bpp
// other than 4 is treated as three bytes per pixel. Both instruction sets must give the same
// greys, so a change to the formula belongs in GreyscaleAvx2.cpp too.
void GreyColours(const std::uint8_t* src, std::uint8_t* dst, int pixels, int bpp, const void*) {
    if (UseAvx2Rows()) {
        if (bpp == 4)
            Grey32Avx2(src, dst, pixels);
        else
            Grey24Avx2(src, dst, pixels);
        return;
    }
    if (bpp == 4)
        GreyRow<4>(src, dst, pixels);
    else
        GreyRow<3>(src, dst, pixels);
}

} // namespace

void GreyscalePicture(const TBitmap& source, TBitmap& result, int bandRows) {
    MapColours(source, result, GreyColours, nullptr, bandRows);
}

void GreyscalePicture(TBitmap& picture) {
    InPlace(picture, [](const TBitmap& s, TBitmap& r) { GreyscalePicture(s, r); });
}

// A const object at namespace scope is local to its file by default; this declaration gives the
// definition below external linkage.
extern const TOperation Operation_greyscale;
const TOperation Operation_greyscale{
    .Name = "greyscale",
    .Menu = "ImageProcessing1",
    .Action = "Greyscale1",
    .Caption = "Greyscale",
    .WorkLabel = "Greyscale",
    .Shortcut = "Ctrl+Shift+G",
    .Dialog = nullptr,
    .Defaults = {},
    .Options = {{.Flag = "--greyscale",
                 .ValueName = nullptr,
                 .Help = "each colour becomes the grey of its luma"}},
    .ApplyInPlace = [](TBitmap& p, const TOperationArgs&) { GreyscalePicture(p); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs&,
                int bandRows) { GreyscalePicture(s, r, bandRows); },
};
