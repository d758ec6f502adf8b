#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

class TBitmap;

// A picture seen as Height rows of Width pixels of BytesPerPixel bytes each, row 0 at the
// top. Rows are Stride bytes apart; only the first Width * BytesPerPixel bytes of a row
// belong to the picture, the rest is row padding that no operation touches. Byte is
// std::uint8_t for a raster that may be written (ByteRaster) and const std::uint8_t for one
// that is only read (ConstByteRaster); a writable raster passes for a read-only one.
template <typename Byte> struct TByteRaster {
    Byte* Data = nullptr;
    std::ptrdiff_t Stride = 0;
    int Width = 0;
    int Height = 0;
    int BytesPerPixel = 1;

    Byte* Row(int r) const { return Data + r * Stride; }
    std::ptrdiff_t RowBytes() const { return std::ptrdiff_t{Width} * BytesPerPixel; }
    bool Empty() const { return Width <= 0 || Height <= 0 || Data == nullptr; }

    operator TByteRaster<const Byte>() const requires(!std::is_const_v<Byte>) {
        return {Data, Stride, Width, Height, BytesPerPixel};
    }
};

using ByteRaster = TByteRaster<std::uint8_t>;
using ConstByteRaster = TByteRaster<const std::uint8_t>;

// The raster view of a bitmap (all rows, through its scan-line access). Taking a writable
// view counts as a change of the whole bitmap.
ByteRaster RasterOf(TBitmap& bitmap);
ConstByteRaster ConstRasterOf(const TBitmap& bitmap);
