#include "bitmap/FloodFill.h"
#include "editing/Tools.h"

namespace {

// A press fills the region of the pressed pixel in the committed picture with the pen colour
// (on a palette picture its nearest entry); the release commits it.
class TFillTool : public TPictureTool {
  public:
    TDragMode Drag() const override { return DragClick; }
    void Press(TToolContext& c, int x, int y) const override {
        TPictureTool::Press(c, x, y);
        Restore(c.Working, c.Editor.BackupBitmap);
        Draw(c, x, y);
    }
    void Move(TToolContext&, int, int) const override {}
    void Release(TToolContext& c, int, int) const override { CommitEdit(c.Working, c.Editor); }
    void Draw(TToolContext& c, int x, int y) const override {
        const EditorState& e = c.Editor;
        FloodFill(c.Working, x, y, ValueFor(c.Working, pmCopy, e.PenColor),
                  TFillMatch{e.FillTolerance, e.FillEightConnected});
    }
};

} // namespace

const TPictureTool& FillTool() {
    static const TFillTool tool;
    return tool;
}
