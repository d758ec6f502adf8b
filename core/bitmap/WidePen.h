#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/PenPixel.h"

// The figures the canvas draws with the painter: outlines with a pen wider than one pixel,
// and the brush's fills.
enum class TFigure : std::uint8_t { Line, RectOutline, EllipseOutline, RectFill, EllipseFill };

// Draws figure f between the corners (x1, y1) and (x2, y2) into target, in the part area of
// it: the painter rasterises the figure without antialiasing into strips of a coverage mask
// (kept in coverage between calls), and every covered pixel gets value. penWidth is the pen's
// width for an outline and 0 for a fill. What is drawn is recorded and announced to the
// target's observer piece by piece, so the view repaints the outline and not its whole box.
void PaintFigure(TBitmap& target, TFigure f, int x1, int y1, int x2, int y2, const TRect& area,
                 int penWidth, const PixelValue& value, std::vector<std::uint8_t>& coverage);
