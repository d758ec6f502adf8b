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
        canvas.MoveTo(x0, y0);
        canvas.LineTo(x1, y1);
    }
};

} // namespace

const TPictureTool& BrushTool() {
    static const TBrushTool tool;
    return tool;
}
