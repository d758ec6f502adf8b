/*
 * Draws on a TBitmap: it copies blocks from other bitmaps and renders filled or outlined figures
 * and lines. Copies are clipped by Blit, which passes each remaining row through a RowConverter,
 * so source and target may differ in format and palette. Figures go to Render, which fills
 * rectangles itself, gives one-pixel pens to the thin-pen routines and leaves the remaining cases
 * to PaintFigure. Copies and rectangle fills take their area from a TPixelWriter first, so that
 * only that rectangle is recorded as changed and announced. MoveTo and LineTo share the pen
 * position, and each LineTo starts where the previous one ended.
 */
#include "bitmap/TCanvas.h"

#include <algorithm>
#include <cstring>

#include "base/Parallel.h"
#include "bitmap/EllipsePath.h"
#include "bitmap/PenPixel.h"
#include "bitmap/PixelConversion.h"
#include "bitmap/ThinPen.h"
#include "bitmap/WidePen.h"

namespace {

// Copies the w x h block at (sx, sy) of source to (tx, ty) of the writer's target, both
// clipped.
void Blit(TPixelWriter& writer, TBitmap& target, int tx, int ty, const TBitmap& source, int sx,
          int sy, int w, int h, RowConverter& conv) {
    // Clip against the source.
    if (sx < 0) {
        // Cutting columns off the left must move the target by the same amount, or the picture
        // would shift. With sx = -3, tx = 5 and w = 10, the copy becomes sx = 0, tx = 8 and w = 7.
        tx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        ty -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, source.Width() - sx);
    h = std::min(h, source.Height() - sy);
    // Clip against the target.
    if (tx < 0) {
        // The mirror case: columns left of the target are skipped in the source. sx was made
        // non-negative above and only grows here, so the source limits already applied still hold.
        sx -= tx;
        w += tx;
        tx = 0;
    }
    if (ty < 0) {
        sy -= ty;
        h += ty;
        ty = 0;
    }
    w = std::min(w, target.Width() - tx);
    h = std::min(h, target.Height() - ty);
    // Clipping can leave w or h negative, so this must come before Take, which needs a rectangle
    // inside the bitmap.
    if (w <= 0 || h <= 0)
        return;
    const int tb = BytesPerPixel(target.PixelFormat()), sb = BytesPerPixel(source.PixelFormat());
    const std::uint8_t* sbase = source.Bits();
    // Taken as the rectangle it is, not as a change of the whole bitmap.
    std::uint8_t* top = writer.Take(TRect{tx, ty, tx + w, ty + h});
    const std::int64_t stride = writer.Stride();
    auto copyRows = [&](int first, int end) {
        for (int j = first; j < end; ++j) {
            const std::uint8_t* s = sbase + (sy + j) * source.Stride() + std::ptrdiff_t{sx} * sb;
            std::uint8_t* d = top + j * stride + std::ptrdiff_t{tx} * tb;
            conv.Convert(s, d, w);
        }
    };
    // A plain copy of a large block (the restore of a whole picture) is shared over the
    // threads; a conversion keeps its colour cache to itself, so it stays on this thread.
    if (conv.Copies()) {
        const TWorkScope untracked(nullptr); // the caller counts its own work, if any
        ForEachRowStrip(h, MemoryPiecesFor(std::int64_t{w} * sb * h, h), copyRows,
                        MemoryWorkThreads());
    } else {
        copyRows(0, h);
    }
}

} // namespace

TCanvas::TCanvas(TBitmap& target) : target_(target) {}
TCanvas::~TCanvas() = default;

void TCanvas::Draw(int x, int y, const TBitmap& source) {
    if (target_.Empty() || source.Empty() || &source == &target_)
        return;
    // Made from both formats and palettes as they are now, so it serves this one call and is not
    // kept.
    RowConverter conv(source, target_);
    TPixelWriter writer(target_);
    Blit(writer, target_, x, y, source, 0, 0, source.Width(), source.Height(), conv);
}

void TCanvas::CopyRects(const std::vector<TRect>& rects, const TBitmap& source) {
    if (target_.Empty() || source.Empty() || &source == &target_ || rects.empty())
        return;
    // One converter for the whole list, so colours matched for one rectangle need no new search in
    // the next.
    RowConverter conv(source, target_);
    TPixelWriter writer(target_, TPixelWriter::Each);
    for (const TRect& r : rects) {
        // The same coordinates serve both bitmaps, so the areas land where they were in source.
        Blit(writer, target_, r.Left, r.Top, source, r.Left, r.Top, r.Width(), r.Height(), conv);
        writer.Announce();
    }
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& src) {
    if (target_.Empty() || source.Empty())
        return;
    RowConverter conv(source, target_);
    // Nothing is stretched: the smaller width and height win. A 10 x 4 dest with a 6 x 8 src
    // copies 6 x 4 pixels from the top left corners.
    int w = std::min(dest.Width(), src.Width());
    int h = std::min(dest.Height(), src.Height());
    TPixelWriter writer(target_);
    Blit(writer, target_, dest.Left, dest.Top, source, src.Left, src.Top, w, h, conv);
}

void TCanvas::FillRect(const TRect& r0) {
    // Corners may come in either order; Intersected would otherwise see a reversed rectangle as
    // empty. Right and Bottom stay exclusive.
    TRect r = TRect{std::min(r0.Left, r0.Right), std::min(r0.Top, r0.Bottom),
                    std::max(r0.Left, r0.Right), std::max(r0.Top, r0.Bottom)}
                  .Intersected(TRect{0, 0, target_.Width(), target_.Height()});
    if (r.IsEmpty())
        return;
    // The pen's mode governs fills too, combined with the brush's colour.
    PixelValue v = ValueFor(target_, Pen.Mode, Brush.Color);
    TPixelWriter writer(target_);
    std::uint8_t* row = writer.Take(r);
    for (int y = r.Top; y < r.Bottom; ++y, row += writer.Stride())
        FillSpan(row, r.Left, r.Right, v);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    // The fill comes first so that the outline, which runs inside the same corners, is drawn over
    // its edge.
    if (Brush.Style == bsSolid)
        Render(TFigure::RectFill, x1, y1, x2, y2, false, Brush.Color);
    Render(TFigure::RectOutline, x1, y1, x2, y2, true, Pen.Color);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    if (Brush.Style == bsSolid)
        Render(TFigure::EllipseFill, x1, y1, x2, y2, false, Brush.Color);
    Render(TFigure::EllipseOutline, x1, y1, x2, y2, true, Pen.Color);
}

void TCanvas::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void TCanvas::LineTo(int x, int y) {
    Render(TFigure::Line, penX_, penY_, x, y, true, Pen.Color);
    // The position moves on even when Render drew nothing, so a chain of lines continues correctly
    // from outside the bitmap.
    penX_ = x;
    penY_ = y;
}

void TCanvas::Render(TFigure f, int x1, int y1, int x2, int y2, bool usePen, TColor color) {
    if (target_.Empty())
        return;
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    const TRect bounds{0, 0, target_.Width(), target_.Height()};
    const PixelValue value = ValueFor(target_, Pen.Mode, color);
    if (f == TFigure::RectFill) {
        TRect r = TRect{left, top, right, bottom}.Intersected(bounds);
        if (r.IsEmpty())
            return;
        TPixelWriter writer(target_);
        std::uint8_t* row = writer.Take(r);
        for (int y = r.Top; y < r.Bottom; ++y, row += writer.Stride())
            FillSpan(row, r.Left, r.Right, value);
        return;
    }

    const bool closed = f != TFigure::Line;
    // A line is exempt, since its end points are pixels themselves: a horizontal one has top equal
    // to bottom.
    if (closed && (right - left < 1 || bottom - top < 1))
        return; // no pixel inside the corners
    // Widths of 0 or less draw as 1; 0 is passed on only for a fill.
    const int penWidth = usePen ? std::max(1, Pen.Width) : 0;
    const int reach = penWidth / 2 + 2;
    // The figure's pixels lie within the corners (a line's within its end points) and the
    // pen's reach around them.
    TRect area = (f == TFigure::Line ? TRect{left, top, right + 1, bottom + 1}
                                     : TRect{left, top, right, bottom});
    // A line from (10, 10) to (20, 10) with a pen 5 wide has a reach of 4, so its area is columns
    // 6 to 24 and rows 6 to 14 before clipping.
    area = TRect{area.Left - reach, area.Top - reach, area.Right + reach, area.Bottom + reach}
               .Intersected(bounds);
    if (area.IsEmpty())
        return;

    if (usePen && penWidth <= 1) {
        switch (f) {
        case TFigure::Line:
            // Gets the end points in the caller's order, not the sorted corners, which would turn
            // a rising line into a falling one.
            ThinLine(target_, value, Pen.Style, x1, y1, x2, y2);
            break;
        case TFigure::RectOutline:
            // Right and bottom are exclusive but path points are pixels, hence the - 1: corners
            // (0, 0) and (10, 5) give an outline ending at (9, 4).
            ThinClosedPath(
                target_, value, Pen.Style,
                {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}});
            break;
        case TFigure::EllipseOutline:
            ThinClosedPath(target_, value, Pen.Style,
                           EllipsePoints(left, top, right - 1, bottom - 1));
            break;
        default:
            break;
        }
        return;
    }

    // Reached by filled ellipses and by pens wider than one pixel; Pen.Style is not handed on, so
    // it matters only to the thin branch above.
    PaintFigure(target_, f, x1, y1, x2, y2, area, penWidth, value, mask_);
}
