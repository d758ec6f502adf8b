/*
 * Turns a drag into a figure: Draw sets up the pen, fills the inside where the fill style asks,
 * then has the chosen tool's Figure draw the outline. FillEnclosed runs that same Figure, shifted,
 * on a scratch picture to find the enclosed pixels. FigureSetup must come first, since the scratch
 * canvas copies the pen it sets.
 */
#include "editing/ShapeTool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bitmap/FloodFill.h"
#include "bitmap/PenPixel.h"
#include "bitmap/PixelConversion.h"

void FigureSetup(TCanvas& c, const EditorState& e, bool fills) {
    c.Pen.Mode = pmCopy;
    c.Pen.Style = e.PenStyle;
    c.Pen.Width = e.PenWidth;
    // The outline is drawn even under FillOnly, in the fill colour, because FillEnclosed leaves
    // its pixels out.
    c.Pen.Color = fills && e.FillStyle == FillOnly ? e.FillColor : e.PenColor;
    c.Brush.Style = bsClear;
}

void FillEnclosed(TBitmap& target, const TPen& pen, TColor colour, const TRect& box,
                  const std::function<void(TCanvas&, int dx, int dy)>& outline) {
    // Half the pen's width plus a margin of 3: a pen of width 5 gives 2 + 3 = 5.
    const int reach = std::max(1, pen.Width) / 2 + 3;
    const int left = box.Left - reach, top = box.Top - reach;
    const int w = box.Width() + 2 * reach + 1, h = box.Height() + 2 * reach + 1;
    // Only the writing is clipped; the scratch picture holds the whole outline, so a figure partly
    // off the target still encloses its inside.
    const TRect area = TRect{left, top, left + w, top + h}.Intersected(
        TRect{0, 0, target.Width(), target.Height()});
    if (area.IsEmpty())
        return;
    TBitmap scratch;
    scratch.Allocate(w, h, pf8bit);
    scratch.SetPalette(GreyPalette());
    TCanvas& sc = scratch.Canvas();
    sc.Pen = pen;
    sc.Pen.Mode = pmWhite;
    sc.Brush.Style = bsClear;
    outline(sc, -left, -top);
    // The walk starts in the margin's corner and goes round the outline; unreached pixels still 0
    // are the inside.
    const TFillRegion outside = FillRegion(scratch, 0, 0, {});
    const PixelValue v = ValueFor(target, pmCopy, colour);
    TPixelWriter writer(target);
    std::uint8_t* row = writer.Take(area);
    for (int y = area.Top; y < area.Bottom; ++y, row += writer.Stride()) {
        const std::uint8_t* s = scratch.ScanLine(y - top);
        const std::uint8_t* out = outside.Inside.data() + std::int64_t{y - top} * w;
        for (int x = area.Left; x < area.Right; ++x)
            if (!out[x - left] && s[x - left] == 0)
                std::memcpy(row + std::ptrdiff_t{x} * v.size, v.bytes, std::size_t(v.size));
    }
}

void TShapeTool::Draw(TToolContext& c, int x, int y) const {
    TCanvas& canvas = c.Working.Canvas();
    // Looked up at each call, so a tool switched during a drag draws the next figure.
    const TToolEntry* chosen = FindTool(c.Editor.Tool);
    const auto* shape = chosen ? dynamic_cast<const TShapeTool*>(&chosen->Behaviour) : nullptr;
    if (!shape)
        return;
    const EditorState& e = c.Editor;
    FigureSetup(canvas, e, shape->Fills());
    if (shape->Fills() && e.FillStyle != FillOutline) {
        const int x0 = e.StartX, y0 = e.StartY;
        FillEnclosed(c.Working, canvas.Pen, e.FillColor,
                     TRect{std::min(x0, x), std::min(y0, y), std::max(x0, x), std::max(y0, y)},
                     [&](TCanvas& sc, int dx, int dy) {
                         shape->Figure(sc, x0 + dx, y0 + dy, x + dx, y + dy);
                     });
    }
    shape->Figure(canvas, e.StartX, e.StartY, x, y);
}

void TShapeTool::Release(TToolContext& c, int x, int y) const {
    Move(c, x, y);
    CommitEdit(c.Working, c.Editor);
}
