#include "bitmap/WidePen.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pieces of the area that hold every pixel a figure can cover: the figure's pixels lie within
// reach of its path (half the pen plus slack for rounding, and for an ellipse the deviation of
// its curve approximation), so each band of rows need only be searched near where the path
// crosses it; an outline's inside is skipped. The painter's coverage of a pixel does not
// depend on the piece it is drawn in (integer translations, clipping only), so the pixels are
// those of drawing the figure over the whole area.
//
// Pieces are kept below 96 spans: the painter hands any larger batch to its thread pool, and
// for thin outlines that hand-off costs several times the drawing itself. A wide pen gives
// one span per row and piece (two where a piece spans an ellipse's top or bottom), so its
// pieces are WideRows high (half that across an ellipse's top or bottom).
constexpr int WideRows = 90;

std::vector<TRect> OutlineRegions(TFigure f, int x1, int y1, int x2, int y2, const TRect& area,
                                  int penWidth) {
    std::vector<TRect> out;
    const int chunkRows = WideRows;
    auto add = [&](double from, double to, int r0, int r1) {
        const double fa = std::max<double>(area.Left, std::floor(from));
        const double fb = std::min<double>(area.Right, std::ceil(to) + 1);
        if (fa >= fb)
            return;
        out.push_back(TRect{int(fa), r0, int(fb), r1});
    };
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    const double d = penWidth / 2 + 3;
    for (int r0 = area.Top; r0 < area.Bottom; r0 += chunkRows) {
        const int r1 = std::min(area.Bottom, r0 + chunkRows);
        // Path points that can reach a pixel of these rows lie in rows lo..hi.
        switch (f) {
        case TFigure::Line: {
            const double lo = std::max<double>(top, r0 - d), hi = std::min<double>(bottom, r1 + d);
            if (lo > hi)
                break;
            if (y1 == y2) {
                add(left - d, right + d, r0, r1);
                break;
            }
            const double slope = double(x2 - x1) / double(y2 - y1);
            const double xa = x1 + (lo - y1) * slope, xb = x1 + (hi - y1) * slope;
            add(std::min(xa, xb) - d, std::max(xa, xb) + d, r0, r1);
            break;
        }
        case TFigure::RectOutline: {
            // The path runs through columns left and right - 1, rows top and bottom - 1.
            const double l = left, r = right - 1, t = top, b = bottom - 1;
            if ((r0 - d <= t && t <= r1 + d) || (r0 - d <= b && b <= r1 + d) || r - l <= 4 * d) {
                add(l - d, r + d, r0, r1);
            } else {
                add(l - d, l + d, r0, r1);
                add(r - d, r + d, r0, r1);
            }
            break;
        }
        case TFigure::RectFill: // filled span by span, without the painter
            break;
        case TFigure::EllipseOutline:
        case TFigure::EllipseFill: {
            // The fill's path is the box one pixel larger than the outline's.
            const double grow = f == TFigure::EllipseFill ? 1 : 0;
            const double a = (right - left - 1 + grow) / 2, bb = (bottom - top - 1 + grow) / 2;
            const double cx = left + a, cy = top + bb;
            const double e = d + 1 + 0.002 * std::max(a, bb);
            const double lo = std::max(cy - bb, r0 - e), hi = std::min(cy + bb, r1 + e);
            if (lo > hi)
                break;
            const double nearest =
                lo <= cy && cy <= hi ? 0 : std::min(std::abs(lo - cy), std::abs(hi - cy));
            const double farthest = std::max(std::abs(lo - cy), std::abs(hi - cy));
            auto halfWidth = [&](double dy) {
                if (bb <= 0)
                    return a;
                const double t = std::min(1.0, dy / bb);
                return a * std::sqrt(std::max(0.0, 1 - t * t));
            };
            const double outer = halfWidth(nearest) + e;
            const double inner = f == TFigure::EllipseFill ? -1 : halfWidth(farthest) - e;
            if (inner <= 0 && f == TFigure::EllipseOutline) {
                const int mid = r0 + (r1 - r0) / 2;
                add(cx - outer, cx + outer, r0, mid);
                add(cx - outer, cx + outer, mid, r1);
            } else if (inner <= 0) {
                add(cx - outer, cx + outer, r0, r1);
            } else {
                add(cx - outer, cx - inner, r0, r1);
                add(cx + inner, cx + outer, r0, r1);
            }
            break;
        }
        }
    }
    return out;
}

} // namespace

void PaintFigure(TBitmap& target, TFigure f, int x1, int y1, int x2, int y2, const TRect& area,
                 int penWidth, const PixelValue& value, std::vector<std::uint8_t>& coverage) {
    const bool usePen = penWidth > 0;
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    // A closed figure with a one-pixel pen covers left..right-1 and top..bottom-1, so its path
    // runs through those pixel centres.
    const QRectF box(left, top, right - left - 1, bottom - top - 1);
    TPixelWriter writer(target);

    // The pieces of the area in which the figure can have pixels (see OutlineRegions).
    const std::vector<TRect> regions = OutlineRegions(f, x1, y1, x2, y2, area, penWidth);

    QPen pen(Qt::black);
    if (usePen) {
        pen.setWidth(penWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(f == TFigure::RectOutline ? Qt::MiterJoin : Qt::RoundJoin);
    }

    constexpr std::int64_t maskBudget = 1 << 20; // bytes of coverage per strip
    for (const TRect& region : regions) {
        if (region.IsEmpty())
            continue;
        const int maskStride = (region.Width() + 3) & ~3;
        const int stripRows = int(std::max<std::int64_t>(
            1, std::min<std::int64_t>(region.Height(), maskBudget / maskStride)));
        if (coverage.size() < std::size_t(maskStride) * stripRows)
            coverage.resize(std::size_t(maskStride) * stripRows);
        for (int sy = region.Top; sy < region.Bottom; sy += stripRows) {
            const int rows = std::min(stripRows, region.Bottom - sy);
            std::memset(coverage.data(), 0, std::size_t(maskStride) * rows);
            {
                QImage mask(coverage.data(), region.Width(), rows, maskStride,
                            QImage::Format_Alpha8);
                QPainter p(&mask);
                p.setRenderHint(QPainter::Antialiasing, false);
                p.translate(-region.Left, -sy);
                if (usePen) {
                    p.setPen(pen);
                    p.setBrush(Qt::NoBrush);
                } else {
                    p.setPen(Qt::NoPen);
                    p.setBrush(Qt::black);
                }
                switch (f) {
                case TFigure::Line:
                    p.drawLine(QPoint(x1, y1), QPoint(x2, y2));
                    break;
                case TFigure::RectOutline:
                    p.drawRect(box);
                    break;
                case TFigure::EllipseOutline:
                    p.drawEllipse(box);
                    break;
                case TFigure::EllipseFill:
                    p.drawEllipse(QRectF(left, top, right - left, bottom - top));
                    break;
                case TFigure::RectFill:
                    break;
                }
            }
            for (int j = 0; j < rows; ++j) {
                const std::uint8_t* m = coverage.data() + std::size_t(j) * maskStride;
                const int w = region.Width();
                int i = 0;
                while (i < w) {
                    // Skip uncovered pixels eight at a time.
                    while (i + 8 <= w) {
                        std::uint64_t word;
                        std::memcpy(&word, m + i, 8);
                        if (word)
                            break;
                        i += 8;
                    }
                    while (i < w && !m[i])
                        ++i;
                    if (i >= w)
                        break;
                    int start = i;
                    while (i < w && m[i])
                        ++i;
                    const TRect span{region.Left + start, sy + j, region.Left + i, sy + j + 1};
                    FillSpan(writer.Take(span), span.Left, span.Right, value);
                }
            }
        }
        // Told per piece, so that the view repaints the outline and not the whole box.
        writer.Announce();
    }
}
