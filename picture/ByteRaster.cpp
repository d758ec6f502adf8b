/*
 * Describes a bitmap's pixels as a ByteRaster that points at row 0 instead of copying, so it must
 * not outlive those pixels. A bitmap without pixels gives a default ByteRaster.
 */
#include "picture/ByteRaster.h"

#include "platform/TBitmap.h"

ByteRaster RasterOf(TBitmap& bitmap) {
    ByteRaster r;
    r.Data = bitmap.ScanLine(0);
    if (!r.Data)
        return ByteRaster{};
    r.Stride = bitmap.Stride();
    r.Width = bitmap.Width();
    r.Height = bitmap.Height();
    r.BytesPerPixel = BytesPerPixel(bitmap.PixelFormat());
    return r;
}

ByteRaster ConstRasterOf(const TBitmap& bitmap) {
    ByteRaster r;
    // ByteRaster has one pointer type for both uses; callers must not write through this one.
    r.Data = const_cast<std::uint8_t*>(bitmap.ScanLine(0));
    if (!r.Data)
        return ByteRaster{};
    r.Stride = bitmap.Stride();
    r.Width = bitmap.Width();
    r.Height = bitmap.Height();
    r.BytesPerPixel = BytesPerPixel(bitmap.PixelFormat());
    return r;
}
