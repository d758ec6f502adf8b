/*
 * Builds the views through which operations reach pixels: both entry points pass row 0's address
 * to Describe, which adds the bitmap's stride and dimensions.
 */
#include "ops/ByteRaster.h"

#include "bitmap/TBitmap.h"

namespace {
template <typename Byte> TByteRaster<Byte> Describe(const TBitmap& bitmap, Byte* rows) {
    // Without rows the default raster results, and its null Data makes Empty() true.
    if (!rows)
        return {};
    TByteRaster<Byte> r;
    r.Data = rows;
    r.Stride = bitmap.Stride();
    r.Width = bitmap.Width();
    r.Height = bitmap.Height();
    r.BytesPerPixel = BytesPerPixel(bitmap.PixelFormat());
    return r;
}
} // namespace

ByteRaster RasterOf(TBitmap& bitmap) {
    return Describe(bitmap, bitmap.ScanLine(0));
}

ConstByteRaster ConstRasterOf(const TBitmap& bitmap) {
    return Describe(bitmap, bitmap.ScanLine(0));
}
