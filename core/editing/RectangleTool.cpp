#include "editing/ShapeTool.h"

namespace {

// The outline only: the inside keeps the picture.
class TRectangleTool : public TShapeTool {
  protected:
    void Figure(TCanvas& c, int x0, int y0, int x1, int y1) const override {
        c.Brush.Style = bsClear;
        c.Rectangle(x0, y0, x1, y1);
    }
};

} // namespace

const TPictureTool& RectangleTool() {
    static const TRectangleTool tool;
    return tool;
}
