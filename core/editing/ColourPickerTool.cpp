#include "editing/Tools.h"

namespace {

// A press takes the colour of the pixel under the pointer: the primary button makes it the pen
// colour, the secondary the fill colour. The release hands back to the tool chosen before.
class TColourPickerTool : public TPictureTool {
  public:
    TDragMode Drag() const override { return DragClick; }
    void Press(TToolContext& c, int x, int y) const override {
        TPictureTool::Press(c, x, y);
        Restore(c.Working, c.Editor.BackupBitmap);
        const TBitmap& b = c.Working;
        if (b.Empty() || x < 0 || y < 0 || x >= b.Width() || y >= b.Height())
            return;
        const TPaletteEntry argb = b.PixelColor(x, y);
        const std::uint32_t colour =
            ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
        (c.Secondary ? c.Editor.FillColor : c.Editor.PenColor) = colour;
    }
    void Move(TToolContext&, int, int) const override {}
    void Release(TToolContext& c, int, int) const override {
        c.Editor.Tool = c.Editor.PreviousTool;
    }
    void Draw(TToolContext&, int, int) const override {}
};

} // namespace

const TPictureTool& ColourPickerTool() {
    static const TColourPickerTool tool;
    return tool;
}
