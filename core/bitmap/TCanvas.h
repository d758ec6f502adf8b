#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/TBitmap.h"

// Colour as the colour dialog gives it: red in the low byte, then green, then blue.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

enum class TFigure : std::uint8_t;

enum TPenMode : std::uint8_t { pmCopy, pmBlack, pmWhite };
enum TPenStyle : std::uint8_t { psSolid = 0, psDash = 1, psDot = 2, psDashDot = 3 };
enum TBrushStyle : std::uint8_t { bsSolid, bsClear };
enum TCopyMode : std::uint32_t { cmSrcCopy = 0xCC0020 };

struct TPen {
    TPenMode Mode = pmCopy;
    TPenStyle Style = psSolid;
    int Width = 1;
    TColor Color = clBlack;
};

struct TBrush {
    TBrushStyle Style = bsSolid;
    TColor Color = clWhite;
};

// The drawing surface of a TBitmap. Every figure is rasterised without antialiasing into a
// coverage mask and then written into the bitmap in its own pixel format by the pen mode:
// black clears every bit of a covered pixel, white sets every bit, copy writes the pen
// colour (in pf8bit the nearest palette entry). Drawing is clipped to the bitmap; a pen
// wider than one pixel draws solid, a pen of width 0 or 1 draws one pixel wide.
//
// Rectangle(x1, y1, x2, y2) and Ellipse take two opposite corners in either order and cover
// columns min..max-1 and rows min..max-1 with a one-pixel pen; the brush fills the inside.
class TCanvas {
  public:
    explicit TCanvas(TBitmap& target);
    ~TCanvas();

    TPen Pen;
    TBrush Brush;
    TCopyMode CopyMode = cmSrcCopy;

    // Draws the whole source 1:1 and opaque with its top-left corner at (x, y), converting
    // pixels to the target's format. What falls outside the target is dropped.
    void Draw(int x, int y, const TBitmap& source);
    // Copies rectangle src of source into rectangle dest of this canvas (same sizes; source
    // copy). Parts of dest outside the target and of src outside the source are skipped.
    void CopyRect(const TRect& dest, const TBitmap& source, const TRect& src);
    // Copies each rectangle of source to the same place of this canvas.
    void CopyRects(const std::vector<TRect>& rects, const TBitmap& source);
    void Rectangle(int x1, int y1, int x2, int y2);
    void Ellipse(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Fills the rectangle with the brush colour (no outline).
    void FillRect(const TRect& r);

    int PenPosX() const { return penX_; }
    int PenPosY() const { return penY_; }

  private:
    void Render(TFigure f, int x1, int y1, int x2, int y2, bool usePen, TColor fillColor);

    TBitmap& target_;
    int penX_ = 0, penY_ = 0;
    std::vector<std::uint8_t> mask_; // reused strip of coverage, never the whole picture
};
