#include "ops/PictureOps.h"

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "ops/ByteRaster.h"
#include "ops/Kernels.h"

#include <string>

namespace {

void CheckRange(const char* operation, const char* what, int value, int low, int high) {
    if (value < low || value > high)
        throw Exception(std::string(operation) + ": the " + what + " " + std::to_string(value) +
                        " is outside " + std::to_string(low) + " to " + std::to_string(high));
}

} // namespace

void ComplementPicture(TBitmap& picture) {
    if (picture.Empty())
        return;
    ComplementRaster(RasterOf(picture));
}

void ThresholdPicture(TBitmap& picture, int threshold) {
    CheckRange("Thresholding", "threshold", threshold, 0, 255);
    if (picture.Empty())
        return;
    const ByteRaster raster = RasterOf(picture);
    ThresholdRaster(raster, raster, threshold);
}

void LowPassPicture(TBitmap& picture, int passes) {
    CheckRange("LowPass filtering", "number of passes", passes, 0, 15);
    if (picture.Empty() || passes == 0)
        return;
    LowPassFilter(RasterOf(picture), passes);
}

void FlipRotatePicture(TBitmap& picture, int code) {
    CheckRange("Flip/Rotate", "operation code", code, 0, 3);
    if (picture.Empty())
        return;
    if (code < 2) {
        // A flip keeps the size, so it runs in place.
        const ByteRaster raster = RasterOf(picture);
        FlipRotateRaster(raster, raster, code);
        return;
    }
    // The result has the picture's own pixel format and palette, with width and height
    // swapped; every pixel of it is written, so it need not be cleared first.
    TBitmap result;
    result.Allocate(picture.Height(), picture.Width(), picture.PixelFormat(), false);
    result.SetPalette(picture.Palette());
    FlipRotateRaster(ConstRasterOf(picture), RasterOf(result), code);
    picture.TakeFrom(result);
}
