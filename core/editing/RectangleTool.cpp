#include "editing/ShapeTool.h"

namespace {

// The outline, and the inside as the fill style says (by default it keeps the picture).
class TRectangleTool : public TShapeTool {
  public:
    void Figure(TCanvas& c, int x0, int y0, int x1, int y1) const override {
        c.Rectangle(x0, y0, x1, y1);
    }
};

} // namespace

const TPictureTool& RectangleTool() {
    static const TRectangleTool tool;
    return tool;
}
