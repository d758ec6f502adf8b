#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bitmap/PenPixel.h"
#include "editing/StrokeTool.h"

namespace {

// A square tip of the pen's width, at least 3 pixels, centred on each pixel of the one-pixel
// walk from point to point. It paints the fill colour; on a picture with alpha it makes the
// pixels transparent instead.
class TEraserTool : public TStrokeTool {
  protected:
    void Segment(TToolContext& c, int x0, int y0, int x1, int y1) const override {
        TBitmap& b = c.Working;
        if (b.Empty())
            return;
        const int size = std::max(3, c.Editor.PenWidth);
        const int before = (size - 1) / 2, after = size - 1 - before;
        PixelValue value = ValueFor(b, pmCopy, c.Editor.FillColor);
        if (b.PixelFormat() == pf32bit && !b.Storage().NoAlpha)
            value = PixelValue{{0, 0, 0, 0}, 4};
        // The squares swept along a straight way cover one run of columns in each row.
        const int top = std::min(y0, y1) - before, bottom = std::max(y0, y1) + after + 1;
        std::vector<int> from(std::size_t(bottom - top), INT32_MAX);
        std::vector<int> to(std::size_t(bottom - top), INT32_MIN);
        auto stamp = [&](int x, int y) {
            for (int r = y - before; r <= y + after; ++r) {
                int& f = from[std::size_t(r - top)];
                int& t = to[std::size_t(r - top)];
                f = std::min(f, x - before);
                t = std::max(t, x + after + 1);
            }
        };
        // The walk of a one-pixel line (Bresenham's, both ends included).
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        for (int x = x0, y = y0, err = dx + dy;;) {
            stamp(x, y);
            if (x == x1 && y == y1)
                break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
        const TRect bounds{0, 0, b.Width(), b.Height()};
        TRect area{INT32_MAX, std::max(top, 0), INT32_MIN, std::min(bottom, b.Height())};
        for (int r = area.Top; r < area.Bottom; ++r) {
            area.Left = std::min(area.Left, from[std::size_t(r - top)]);
            area.Right = std::max(area.Right, to[std::size_t(r - top)]);
        }
        area = area.Intersected(bounds);
        if (area.IsEmpty())
            return;
        TPixelWriter writer(b);
        std::uint8_t* row = writer.Take(area);
        for (int r = area.Top; r < area.Bottom; ++r, row += writer.Stride())
            FillSpan(row, std::max(from[std::size_t(r - top)], 0),
                     std::min(to[std::size_t(r - top)], b.Width()), value);
    }
};

} // namespace

const TPictureTool& EraserTool() {
    static const TEraserTool tool;
    return tool;
}
