#include "editing/ShapeTool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bitmap/FloodFill.h"
#include "bitmap/PenPixel.h"
#include "bitmap/PixelConversion.h"

namespace {

void ShapeSetup(TCanvas& c, const EditorState& e, bool fills) {
    c.Pen.Mode = pmCopy;
    c.Pen.Style = e.PenStyle;
    c.Pen.Width = e.PenWidth;
    c.Pen.Color = fills && e.FillStyle == FillOnly ? e.FillColor : e.PenColor;
    c.Brush.Style = bsClear;
}

// The inside of a figure is what its outline encloses: the outline is drawn alone on a
// scratch picture with a margin around it, and every pixel that neither the outline covers nor
// a walk from the margin reaches gets the fill colour. The fill so meets the outline of any
// pen without a gap and never passes it.
void FillInside(TBitmap& target, const TShapeTool& shape, const TCanvas& canvas, TColor colour,
                int x0, int y0, int x1, int y1) {
    const int reach = std::max(1, canvas.Pen.Width) / 2 + 3;
    const int left = std::min(x0, x1) - reach, top = std::min(y0, y1) - reach;
    const int w = std::abs(x1 - x0) + 2 * reach + 1, h = std::abs(y1 - y0) + 2 * reach + 1;
    const TRect area = TRect{left, top, left + w, top + h}.Intersected(
        TRect{0, 0, target.Width(), target.Height()});
    if (area.IsEmpty())
        return;
    TBitmap scratch;
    scratch.Allocate(w, h, pf8bit);
    scratch.SetPalette(GreyPalette());
    TCanvas& sc = scratch.Canvas();
    sc.Pen = canvas.Pen;
    sc.Pen.Mode = pmWhite;
    sc.Brush.Style = bsClear;
    shape.Figure(sc, x0 - left, y0 - top, x1 - left, y1 - top);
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

} // namespace

void TShapeTool::Draw(TToolContext& c, int x, int y) const {
    TCanvas& canvas = c.Working.Canvas();
    const TToolEntry* chosen = FindTool(c.Editor.Tool);
    const auto* shape = chosen ? dynamic_cast<const TShapeTool*>(&chosen->Behaviour) : nullptr;
    if (!shape)
        return;
    const EditorState& e = c.Editor;
    ShapeSetup(canvas, e, shape->Fills());
    if (shape->Fills() && e.FillStyle != FillOutline)
        FillInside(c.Working, *shape, canvas, e.FillColor, e.StartX, e.StartY, x, y);
    shape->Figure(canvas, e.StartX, e.StartY, x, y);
}

void TShapeTool::Release(TToolContext& c, int x, int y) const {
    Move(c, x, y);
    CommitEdit(c.Working, c.Editor);
}
