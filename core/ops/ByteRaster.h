#pragma once

#include <cstddef>
#include <cstdint>

class TBitmap;

// A picture seen as Height rows of Width pixels of BytesPerPixel bytes each, row 0 at the
// top. Rows are Stride bytes apart; only the first Width * BytesPerPixel bytes of a row
// belong to the picture, the rest is row padding that no operation touches.
struct ByteRaster {
    std::uint8_t* Data = nullptr;
    std::ptrdiff_t Stride = 0;
    int Width = 0;
    int Height = 0;
    int BytesPerPixel = 1;

    std::uint8_t* Row(int r) const { return Data + r * Stride; }
    std::ptrdiff_t RowBytes() const { return std::ptrdiff_t{Width} * BytesPerPixel; }
    bool Empty() const { return Width <= 0 || Height <= 0 || Data == nullptr; }
};

// The raster view of a bitmap (all rows, through its scan-line access). Taking a writable
// view counts as a change of the whole bitmap.
ByteRaster RasterOf(TBitmap& bitmap);
ByteRaster ConstRasterOf(const TBitmap& bitmap); // for reading only
