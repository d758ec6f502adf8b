#include "editing/ShapeTool.h"

namespace {

void ShapeSetup(TCanvas& c, const EditorState& e) {
    c.Pen.Mode = pmCopy;
    c.Pen.Style = e.PenStyle;
    c.Pen.Width = e.PenWidth;
    c.Pen.Color = e.PenColor;
    // Rectangles and ellipses fill their inside by the fill style; a line has none.
    c.Brush.Style = e.FillStyle == FillOutline ? bsClear : bsSolid;
    c.Brush.Color = e.FillColor;
    if (e.FillStyle == FillOnly)
        c.Pen.Color = e.FillColor;
}

} // namespace

void TShapeTool::Draw(TToolContext& c, int x, int y) const {
    TCanvas& canvas = c.Working.Canvas();
    ShapeSetup(canvas, c.Editor);
    const TToolEntry* chosen = FindTool(c.Editor.Tool);
    if (const auto* shape = chosen ? dynamic_cast<const TShapeTool*>(&chosen->Behaviour) : nullptr)
        shape->Figure(canvas, c.Editor.StartX, c.Editor.StartY, x, y);
}

void TShapeTool::Release(TToolContext& c, int x, int y) const {
    Move(c, x, y);
    CommitEdit(c.Working, c.Editor);
}
