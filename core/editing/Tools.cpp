/*
 * Passes pointer, key and text input from the view to the rows of the tool table, and gives tools
 * their default behaviour. A press records the start point and, by default, sets DragMode. Moves,
 * release and cancel then find their tool through DragMode, while keys and text go to whichever
 * tool is chosen. Release and cancel both end by putting DragMode back to idle.
 */
#include "editing/Tools.h"

#include <cstring>

void TPictureTool::Press(TToolContext& c, int, int) const {
    c.Editor.DragMode = Drag();
}

void TPictureTool::Move(TToolContext& c, int x, int y) const {
    // Each move starts again from the backup, so the mark drawn for the previous pointer position
    // does not pile up under the new one.
    Restore(c.Working, c.Editor.BackupBitmap);
    Draw(c, x, y);
}

void TPictureTool::Cancel(TToolContext& c) const {
    Restore(c.Working, c.Editor.BackupBitmap);
}

bool TPictureTool::Key(TToolContext&, TToolKey) const {
    return false;
}

void TPictureTool::Finish(TToolContext&) const {}

bool TPictureTool::Type(TToolContext&, const std::string&) const {
    return false;
}

bool TPictureTool::TakesText(const EditorState&) const {
    return false;
}

bool ToolType(TToolContext& c, const std::string& text) {
    const TToolEntry* t = FindTool(c.Editor.Tool);
    return t && t->Behaviour.Type(c, text);
}

bool ToolTakesText(const EditorState& e) {
    const TToolEntry* t = FindTool(e.Tool);
    return t && t->Behaviour.TakesText(e);
}

const TToolEntry* FindTool(TTool code) {
    for (const TToolEntry& t : ToolTable())
        if (t.Code == code)
            return &t;
    return nullptr;
}

const TToolEntry* FindToolByButton(const char* objectName) {
    // strcmp must not be given a null on either side: rows without a button are skipped, and a
    // null objectName matches no row.
    for (const TToolEntry& t : ToolTable())
        if (t.Button && objectName && std::strcmp(t.Button, objectName) == 0)
            return &t;
    return nullptr;
}

const TPictureTool* DragOwner(const EditorState& e) {
    if (e.DragMode == DragIdle)
        return nullptr;
    // If two rows share a drag mode, table order alone could pick the one that is not in use.
    if (const TToolEntry* chosen = FindTool(e.Tool);
        chosen && chosen->Behaviour.Drag() == e.DragMode)
        return &chosen->Behaviour;
    for (const TToolEntry& t : ToolTable())
        if (t.Behaviour.Drag() == e.DragMode)
            return &t.Behaviour;
    return nullptr;
}

void ToolPress(TToolContext& c, int x, int y) {
    c.Editor.StartX = x;
    c.Editor.StartY = y;
    if (const TToolEntry* t = FindTool(c.Editor.Tool))
        t->Behaviour.Press(c, x, y);
}

void ToolMove(TToolContext& c, int x, int y) {
    if (const TPictureTool* t = DragOwner(c.Editor))
        t->Move(c, x, y);
}

void ToolRelease(TToolContext& c, int x, int y) {
    c.Editor.EndX = x;
    c.Editor.EndY = y;
    if (const TPictureTool* t = DragOwner(c.Editor))
        t->Release(c, x, y);
    // Reset only after Release, because DragOwner finds the tool by this mode; it is reset even
    // when no owner was found.
    c.Editor.DragMode = DragIdle;
}

void ToolCancel(TToolContext& c) {
    if (const TPictureTool* t = DragOwner(c.Editor))
        t->Cancel(c);
    c.Editor.DragMode = DragIdle;
}

bool ToolKey(TToolContext& c, TToolKey key) {
    const TToolEntry* t = FindTool(c.Editor.Tool);
    if (t && t->Behaviour.Key(c, key))
        return true;
    // With no drag to drop, Escape is reported as not taken.
    if (key != TToolKey::Escape || c.Editor.DragMode == DragIdle)
        return false;
    ToolCancel(c);
    return true;
}

void ToolFinish(TToolContext& c) {
    if (const TToolEntry* t = FindTool(c.Editor.Tool))
        t->Behaviour.Finish(c);
}

void FrameSetup(TCanvas& c) {
    c.Pen.Mode = pmBlack;
    c.Pen.Width = 2;
    c.Brush.Style = bsClear;
}
