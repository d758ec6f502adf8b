#pragma once

// What the picture operations share: a new result of the source's kind, the rows of the result
// in bands with their progress, and row padding cleared. Not for use outside core/ops.

#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "ops/ByteRaster.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace picture_bands {

inline void CheckRange(const char* operation, const char* what, int value, int low, int high) {
    if (value < low || value > high)
        throw Exception(std::string(operation) + ": the " + what + " " + std::to_string(value) +
                        " is outside " + std::to_string(low) + " to " + std::to_string(high));
}

constexpr std::int64_t BandBytes = std::int64_t{4} << 20;

// Rows per band of a picture whose rows have rowBytes bytes.
inline int BandRows(int bandRows, std::int64_t rowBytes, int height) {
    if (bandRows <= 0)
        bandRows = int(std::clamp<std::int64_t>(BandBytes / std::max<std::int64_t>(rowBytes, 1), 1,
                                                std::max(height, 1)));
    return bandRows;
}

// count rows of a raster from row first on.
template <typename Byte> TByteRaster<Byte> Rows(const TByteRaster<Byte>& r, int first, int count) {
    TByteRaster<Byte> s = r;
    s.Data = r.Row(first);
    s.Height = count;
    return s;
}

// count columns of a raster from column first on.
template <typename Byte>
TByteRaster<Byte> Columns(const TByteRaster<Byte>& r, int first, int count) {
    TByteRaster<Byte> s = r;
    s.Data = r.Data + std::ptrdiff_t{first} * r.BytesPerPixel;
    s.Width = count;
    return s;
}

inline void ClearPadding(const ByteRaster& r) {
    const std::ptrdiff_t used = r.RowBytes();
    if (r.Stride > used)
        for (int y = 0; y < r.Height; ++y)
            std::memset(r.Row(y) + used, 0, std::size_t(r.Stride - used));
}

// A new picture of the source's format, palette and storage record; its pixels are written by
// the caller.
inline void StartResult(const TBitmap& source, TBitmap& result, int width, int height) {
    result.Allocate(width, height, source.PixelFormat(), false);
    result.SetPalette(source.Palette());
    result.SetStorage(source.Storage());
    result.SetMeta(source.Meta());
}

// Runs band(first, count) over the result's rows in bands, counting each band's rows as
// done work (and stopping there when the work was cancelled). The kernels inside a band
// report nothing of their own.
template <class Band> void InBands(int height, int bandRows, Band band) {
    WorkExpect(height);
    for (int first = 0; first < height; first += bandRows) {
        const int count = std::min(bandRows, height - first);
        {
            const TWorkScope untracked(nullptr);
            band(first, count);
        }
        WorkDone(count);
    }
}

// The result takes over in place of the picture once it is complete.
template <class Op> void InPlace(TBitmap& picture, Op op) {
    TBitmap result;
    op(static_cast<const TBitmap&>(picture), result);
    picture.TakeFrom(result);
}

} // namespace picture_bands
