#include "editing/StrokeTool.h"

#include <algorithm>

namespace {

// The pen's width with a round tip, solid whatever the pen's style: each piece of the way is
// a line of the line tool's wide pen, whose round ends join the pieces.
class TBrushTool : public TStrokeTool {
  protected:
    void Segment(TToolContext& c, int x0, int y0, int x1, int y1) const override {
        TCanvas& canvas = c.Working.Canvas();
        canvas.Pen.Mode = pmCopy;
        canvas.Pen.Style = psSolid;
        canvas.Pen.Width = std::max(1, c.Editor.PenWidth);
        canvas.Pen.Color = c.Editor.PenColor;
        if (x0 == x1 && y0 == y1 && canvas.Pen.Width > 1) {
            // The tip alone: a disc of the pen's width, which a line of no length is not.
            const int w = canvas.Pen.Width, l = x0 - w / 2, t = y0 - w / 2;
            canvas.Pen.Width = 1;
            canvas.Brush.Style = bsSolid;
            canvas.Brush.Color = c.Editor.PenColor;
            canvas.Ellipse(l, t, l + w, t + w);
            return;
        }
        canvas.MoveTo(x0, y0);
        canvas.LineTo(x1, y1);
    }
};

} // namespace

const TPictureTool& BrushTool() {
    static const TBrushTool tool;
    return tool;
}
