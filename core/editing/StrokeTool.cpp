#include "editing/StrokeTool.h"

void TStrokeTool::Press(TToolContext& c, int x, int y) const {
    TPictureTool::Press(c, x, y);
    // The selection frame, if one is shown, is not part of the picture.
    Restore(c.Working, c.Editor.BackupBitmap);
    c.Editor.StrokeX = x;
    c.Editor.StrokeY = y;
    Draw(c, x, y);
}

void TStrokeTool::Move(TToolContext& c, int x, int y) const {
    Draw(c, x, y);
}

void TStrokeTool::Release(TToolContext& c, int x, int y) const {
    Draw(c, x, y);
    CommitEdit(c.Working, c.Editor);
}

void TStrokeTool::Draw(TToolContext& c, int x, int y) const {
    Segment(c, c.Editor.StrokeX, c.Editor.StrokeY, x, y);
    c.Editor.StrokeX = x;
    c.Editor.StrokeY = y;
}
