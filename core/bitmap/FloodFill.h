#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/PenPixel.h"
#include "bitmap/TBitmap.h"

// How a fill finds its region.
struct TFillMatch {
    // How far each channel (B, G, R, and alpha on pf32bit) of a pixel may be from the
    // clicked pixel's and still belong: 0 takes exactly its colour, 255 every pixel.
    int Tolerance = 0;
    // Whether pixels that touch only at a corner join the region.
    bool EightConnected = false;
};

// The region of (x, y): the pixels connected to it whose colour matches its colour, one byte
// per pixel (1 inside, 0 outside, rows Width() apart), and the rectangle around them (empty,
// with no mask, when (x, y) is outside the picture). On pf8bit pictures the palette colours
// are compared, so two entries of one colour are one colour.
struct TFillRegion {
    std::vector<std::uint8_t> Inside;
    TRect Bounds;
};
TFillRegion FillRegion(const TBitmap& picture, int x, int y, const TFillMatch& match);

// Fills the region of (x, y) with value; returns the rectangle around what was filled.
TRect FloodFill(TBitmap& target, int x, int y, const PixelValue& value, const TFillMatch& match);
