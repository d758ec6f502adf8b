/*
 * Inverts, thresholds, box-blurs, flips and quarter-turns byte rasters by plain loops. Pixel bytes
 * are written through Pixel, which steps from the row's own pointer, so row padding is left alone.
 * ColourBytes keeps the fourth byte of a 4-byte pixel out of the arithmetic, while FlipRotate
 * moves whole pixels. Complement and the filter passes overwrite their raster; Threshold and
 * FlipRotate write to a separate target the caller has sized.
 */
#pragma once

// Straightforward implementations of the pixel rules, one pixel at a time with wrapped
// indices and a whole copy of the raster per filter pass. The tests check the fast kernels
// against them byte for byte and the benchmarks time them side by side.

#include "ops/ByteRaster.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

inline int ColourBytes(const ConstByteRaster& r) {
    return std::min(r.BytesPerPixel, 3);
}

template <typename Byte> Byte* Pixel(const TByteRaster<Byte>& r, int row, int col) {
    return r.Row(row) + std::ptrdiff_t{col} * r.BytesPerPixel;
}

// Colour bytes are read as blue, green, red. The weights add up to 1000, so white stays 255, and
// the division drops the fraction: pure green gives 587 * 255 / 1000 = 149.
inline int Value(const ConstByteRaster& r, int row, int col) {
    const std::uint8_t* p = Pixel(r, row, col);
    if (r.BytesPerPixel == 1)
        return p[0];
    return (299 * p[2] + 587 * p[1] + 114 * p[0]) / 1000;
}

inline void Complement(const ByteRaster& r) {
    for (int row = 0; row < r.Height; ++row)
        for (int col = 0; col < r.Width; ++col)
            for (int ch = 0; ch < ColourBytes(r); ++ch)
                Pixel(r, row, col)[ch] = static_cast<std::uint8_t>(255 - Pixel(r, row, col)[ch]);
}

inline void Threshold(const ConstByteRaster& source, const ByteRaster& target, int threshold) {
    const int rows = std::min(source.Height, target.Height);
    const int cols = std::min(source.Width, target.Width);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            // A value equal to the threshold turns to 255.
            const std::uint8_t v = Value(source, row, col) < threshold ? 0 : 255;
            for (int ch = 0; ch < ColourBytes(target); ++ch)
                Pixel(target, row, col)[ch] = v;
        }
}

inline void BoxFilterPass(const ByteRaster& r) {
    const int h = r.Height, w = r.Width, bpp = r.BytesPerPixel;
    if (h <= 0 || w <= 0)
        return;
    // The pass writes into the raster it reads, so the sums must come from this copy; otherwise
    // later pixels would take in neighbours already blurred.
    std::vector<std::uint8_t> snapshot(static_cast<std::size_t>(h) * w * bpp);
    for (int row = 0; row < h; ++row)
        std::memcpy(&snapshot[static_cast<std::size_t>(row) * w * bpp], r.Row(row),
                    static_cast<std::size_t>(w) * bpp);
    auto s = [&](int row, int col, int ch) {
        return snapshot[(static_cast<std::size_t>(row) * w + col) * bpp + ch];
    };
    for (int row = 0; row < h; ++row) {
        // With a single row, up and down both come out as 0 and that row counts three times.
        const int up = row == 0 ? h - 1 : row - 1;
        const int down = row + 1 == h ? 0 : row + 1;
        for (int col = 0; col < w; ++col) {
            const int left = col == 0 ? w - 1 : col - 1;
            const int right = col + 1 == w ? 0 : col + 1;
            for (int ch = 0; ch < ColourBytes(r); ++ch) {
                int sum = 0;
                for (int y : {up, row, down})
                    for (int x : {left, col, right})
                        sum += s(y, x, ch);
                // Truncated, not rounded: one 255 among eight zeros gives 255 / 9 = 28.
                Pixel(r, row, col)[ch] = static_cast<std::uint8_t>(sum / 9);
            }
        }
    }
}

inline void LowPass(const ByteRaster& r, int passes) {
    for (int k = 0; k < passes; ++k)
        reference::BoxFilterPass(r);
}

inline void FlipRotate(const ConstByteRaster& source, const ByteRaster& target, int code) {
    const int h = source.Height, w = source.Width;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            int tr = row, tc = col;
            switch (code) {
            case 0:
                tr = h - 1 - row;
                break;
            case 1:
                tc = w - 1 - col;
                break;
            // Clockwise with row 0 at the top: pixel (0, 0) lands at (0, h - 1). Here and in the
            // default case, which turns the other way, the target needs w rows of h pixels.
            case 2:
                tr = col;
                tc = h - 1 - row;
                break;
            default:
                tr = w - 1 - col;
                tc = row;
                break;
            }
            std::memcpy(Pixel(target, tr, tc), Pixel(source, row, col),
                        static_cast<std::size_t>(source.BytesPerPixel));
        }
}

} // namespace reference
