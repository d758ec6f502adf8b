#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "bitmap/PenPixel.h"

// A point of a pen's path, in picture coordinates (far outside the picture too).
using TPathPoint = std::pair<std::int64_t, std::int64_t>;

// A one-pixel pen walks its figure pixel by pixel, in the pen's style. The dash pattern
// advances one step per pixel, so it runs on unbroken around corners and along curves.
// Pixels outside the target are skipped; what is drawn is recorded and announced to the
// target's observer.
//
// The line from (x0, y0) to (x1, y1), both ends included.
void ThinLine(TBitmap& target, const PixelValue& value, TPenStyle style, std::int64_t x0,
              std::int64_t y0, std::int64_t x1, std::int64_t y1);
// The closed path through the points, each corner drawn once.
void ThinClosedPath(TBitmap& target, const PixelValue& value, TPenStyle style,
                    const std::vector<TPathPoint>& points);
