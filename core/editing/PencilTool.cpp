#include "editing/StrokeTool.h"

namespace {

// One pixel wide in the pen colour whatever the pen's width and style: the one-pixel pen's
// walk of the line tool from point to point.
class TPencilTool : public TStrokeTool {
  protected:
    void Segment(TToolContext& c, int x0, int y0, int x1, int y1) const override {
        TCanvas& canvas = c.Working.Canvas();
        canvas.Pen.Mode = pmCopy;
        canvas.Pen.Style = psSolid;
        canvas.Pen.Width = 1;
        canvas.Pen.Color = c.Editor.PenColor;
        canvas.MoveTo(x0, y0);
        canvas.LineTo(x1, y1);
    }
};

} // namespace

const TPictureTool& PencilTool() {
    static const TPencilTool tool;
    return tool;
}
