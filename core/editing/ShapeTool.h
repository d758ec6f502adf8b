#pragma once

#include <functional>

#include "editing/Tools.h"

// A figure drawn from the press point to the pointer with the pen of the editing record. The
// rubber band and the committed figure both come from Draw, so a release where the last move
// was gives exactly the last preview.
class TShapeTool : public TPictureTool {
  public:
    TDragMode Drag() const override { return DragShape; }
    void Release(TToolContext& c, int x, int y) const override;
    // Draws the figure of the shape tool now chosen (none when the chosen tool draws no
    // figure, as after a paste under a held button).
    void Draw(TToolContext& c, int x, int y) const override;

    // The figure's outline from (x0, y0) to (x1, y1) with the canvas's pen set up.
    virtual void Figure(TCanvas& canvas, int x0, int y0, int x1, int y1) const = 0;
    // Whether the figure has an inside for the fill style to fill.
    virtual bool Fills() const { return true; }
};

// Fills what an outline encloses with colour: the outline, drawn by outline on a canvas with
// its pen set up and the offset (dx, dy) to be added to its coordinates, within box (the
// corners of the figure), is drawn alone on a scratch picture with a margin around it, and
// every pixel of target that neither the outline covers nor a walk from the margin reaches
// gets the colour. The fill so meets the outline of any pen without a gap and never passes it.
void FillEnclosed(TBitmap& target, const TPen& pen, TColor colour, const TRect& box,
                  const std::function<void(TCanvas&, int dx, int dy)>& outline);
// Sets up the canvas's pen from the record: the pen colour, or the fill colour where the
// figure has an inside and the fill style fills it alone.
void FigureSetup(TCanvas& c, const EditorState& e, bool fills);
