#include "editing/Tools.h"

namespace {

// A drag frames the part of the picture that Cut and Copy take; a press wipes the last frame.
class TSelectionTool : public TPictureTool {
  public:
    TDragMode Drag() const override { return DragSelect; }
    void Press(TToolContext& c, int x, int y) const override {
        TPictureTool::Press(c, x, y);
        Restore(c.Working, c.Editor.BackupBitmap);
    }
    // The frame stays on the view after the release; the record's corners say where it is.
    void Release(TToolContext&, int, int) const override {}
    void Draw(TToolContext& c, int x, int y) const override {
        TCanvas& canvas = c.Working.Canvas();
        FrameSetup(canvas);
        canvas.Rectangle(c.Editor.StartX, c.Editor.StartY, x, y);
    }
};

} // namespace

const TPictureTool& SelectionTool() {
    static const TSelectionTool tool;
    return tool;
}
