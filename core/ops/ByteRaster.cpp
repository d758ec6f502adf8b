/*
 * Fills a ByteRaster from a bitmap's first row, stride, size and pixel format, without copying
 * pixels.
 */
#include "ops/ByteRaster.h"

#include "bitmap/TBitmap.h"

namespace {
ByteRaster Describe(const TBitmap& bitmap, std::uint8_t* rows) {
    if (!rows)
        return ByteRaster{};
    ByteRaster r;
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

// The cast only fits the pointer to Data's type; nothing then stops a write.
ByteRaster ConstRasterOf(const TBitmap& bitmap) {
    return Describe(bitmap, const_cast<std::uint8_t*>(bitmap.ScanLine(0)));
}
