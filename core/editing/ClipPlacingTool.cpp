#include "editing/Tools.h"

namespace {

// The pasted clip follows the pointer by the drag's offset, framed; the release draws it
// there without the frame, commits it and hands back to the selection.
class TClipPlacingTool : public TPictureTool {
  public:
    TDragMode Drag() const override { return DragMoveClip; }
    void Release(TToolContext& c, int x, int y) const override {
        EditorState& e = c.Editor;
        Restore(c.Working, e.BackupBitmap);
        c.Working.Canvas().Draw(x - e.StartX, y - e.StartY, e.ClipBitmap);
        CommitEdit(c.Working, e);
        e.Tool = ToolSelect;
    }
    // Escape takes the paste back, also while the clip is dragged: the committed picture
    // shows as it was, no step is made, and the next drag selects.
    bool Key(TToolContext& c, TToolKey key) const override {
        if (key != TToolKey::Escape)
            return false;
        EditorState& e = c.Editor;
        e.DragMode = DragIdle;
        Restore(c.Working, e.BackupBitmap);
        TBitmap none;
        e.ClipBitmap.TakeFrom(none);
        e.Tool = ToolSelect;
        return true;
    }
    void Draw(TToolContext& c, int x, int y) const override {
        const EditorState& e = c.Editor;
        TCanvas& canvas = c.Working.Canvas();
        const int dx = x - e.StartX, dy = y - e.StartY;
        canvas.Draw(dx, dy, e.ClipBitmap);
        FrameSetup(canvas);
        canvas.Rectangle(dx, dy, dx + e.ClipBitmap.Width(), dy + e.ClipBitmap.Height());
    }
};

} // namespace

const TPictureTool& ClipPlacingTool() {
    static const TClipPlacingTool tool;
    return tool;
}
