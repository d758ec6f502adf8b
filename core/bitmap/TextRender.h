#pragma once

#include <string>
#include <vector>

#include "bitmap/TBitmap.h"
#include "bitmap/TCanvas.h"

// The font of the text tool.
struct TTextStyle {
    std::string Family = "Sans Serif";
    int PixelSize = 16;
};

// The rectangle that lines of text (UTF-8) cover with their top-left corner at (x, y): as
// wide as the widest line, one line spacing of the font per line (an empty text has the height
// of one line and no width).
TRect TextBounds(const TTextStyle& style, const std::vector<std::string>& lines, int x, int y);

// Draws the lines with their top-left corner at (x, y) in colour, clipped to the target. On
// 24- and 32-bit pictures the glyphs are antialiased, their edges blended with the picture
// (on a picture with alpha, laid over it); on palette pictures they are aliased, in the
// palette's nearest entry to the colour.
void DrawText(TBitmap& target, int x, int y, const std::vector<std::string>& lines,
              const TTextStyle& style, TColor colour);
