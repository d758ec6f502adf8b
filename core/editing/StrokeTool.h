#pragma once

#include "editing/Tools.h"

// A freehand stroke: the press paints the tip at its point, and each move and the release
// paint the way from where the stroke last was to the pointer, over what the stroke has
// painted so far. The release commits the stroke as one edit; a cancel wipes it.
class TStrokeTool : public TPictureTool {
  public:
    TDragMode Drag() const override { return DragStroke; }
    void Press(TToolContext& c, int x, int y) const override;
    void Move(TToolContext& c, int x, int y) const override;
    void Release(TToolContext& c, int x, int y) const override;
    // Paints the way from the stroke's last point to (x, y), which becomes its last point.
    void Draw(TToolContext& c, int x, int y) const override;

  protected:
    // The tip's way from (x0, y0) to (x1, y1), both ends included.
    virtual void Segment(TToolContext& c, int x0, int y0, int x1, int y1) const = 0;
};
