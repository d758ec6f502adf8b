/*
 * Draws one straight piece between the two points; having no inside, it takes the pen colour under
 * every fill style.
 */
#include "editing/ShapeTool.h"

namespace {

class TLineTool : public TShapeTool {
  public:
    bool Fills() const override { return false; }
    void Figure(TCanvas& c, int x0, int y0, int x1, int y1) const override {
        c.MoveTo(x0, y0);
        c.LineTo(x1, y1);
    }
};

} // namespace

const TPictureTool& LineTool() {
    static const TLineTool tool;
    return tool;
}
