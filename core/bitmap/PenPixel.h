#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/TBitmap.h"
#include "bitmap/TCanvas.h"

// The bytes one covered pixel gets: pen mode black clears every bit, white sets every bit,
// copy writes the colour in the bitmap's format. On a palette picture black and white are the
// palette's nearest entries to them, whatever colours entries 0 and 255 hold.
struct PixelValue {
    std::uint8_t bytes[4];
    int size;
};

// The value the pen mode gives a covered pixel of bmp, for colour (the pen's or the brush's).
PixelValue ValueFor(const TBitmap& bmp, TPenMode mode, TColor color);

// Writes the value into columns x0..x1-1 of a row.
inline void FillSpan(std::uint8_t* row, int x0, int x1, const PixelValue& v) {
    if (x1 <= x0)
        return;
    if (v.size == 1) {
        std::memset(row + x0, v.bytes[0], static_cast<std::size_t>(x1 - x0));
        return;
    }
    std::uint8_t* p = row + std::ptrdiff_t{x0} * v.size;
    for (int x = x0; x < x1; ++x, p += v.size)
        std::memcpy(p, v.bytes, static_cast<std::size_t>(v.size));
}
