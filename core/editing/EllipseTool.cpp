#include "editing/ShapeTool.h"

namespace {

// The outline of the ellipse in the box of the two corners, and the inside as the fill style
// says (by default it keeps the picture).
class TEllipseTool : public TShapeTool {
  public:
    void Figure(TCanvas& c, int x0, int y0, int x1, int y1) const override {
        c.Ellipse(x0, y0, x1, y1);
    }
};

} // namespace

const TPictureTool& EllipseTool() {
    static const TEllipseTool tool;
    return tool;
}
