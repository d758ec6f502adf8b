#include "bitmap/TCanvas.h"

#include "base/Parallel.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

TPaletteEntry ColorToRgb(TColor c) {
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The bytes one covered pixel gets: pen mode black clears every bit, white sets every bit,
// copy writes the colour in the bitmap's format. On a palette picture black and white are the
// palette's nearest entries to them, whatever colours entries 0 and 255 hold.
struct PixelValue {
    std::uint8_t bytes[4];
    int size;
};

PixelValue ValueFor(const TBitmap& bmp, TPenMode mode, TColor color) {
    PixelValue v{{0, 0, 0, 0}, BytesPerPixel(bmp.PixelFormat())};
    if (bmp.PixelFormat() == pf8bit && (mode == pmBlack || mode == pmWhite)) {
        v.bytes[0] = static_cast<std::uint8_t>(
            NearestPaletteIndex(bmp.Palette(), mode == pmBlack ? 0xFF000000u : 0xFFFFFFFFu));
        return v;
    }
    if (mode == pmBlack)
        return v;
    if (mode == pmWhite) {
        std::memset(v.bytes, 0xFF, sizeof v.bytes);
        return v;
    }
    TPaletteEntry rgb = ColorToRgb(color);
    switch (bmp.PixelFormat()) {
    case pf8bit:
        v.bytes[0] = static_cast<std::uint8_t>(NearestPaletteIndex(bmp.Palette(), rgb));
        break;
    case pf24bit:
    case pf32bit:
        v.bytes[0] = rgb & 0xFF;
        v.bytes[1] = (rgb >> 8) & 0xFF;
        v.bytes[2] = (rgb >> 16) & 0xFF;
        v.bytes[3] = 0xFF;
        break;
    }
    return v;
}

void FillSpan(std::uint8_t* row, int x0, int x1, const PixelValue& v) {
    if (x1 <= x0)
        return;
    if (v.size == 1) {
        std::memset(row + x0, v.bytes[0], static_cast<std::size_t>(x1 - x0));
        return;
    }
    std::uint8_t* p = row + std::ptrdiff_t{x0} * v.size;
    for (int x = x0; x < x1; ++x, p += v.size)
        std::memcpy(p, v.bytes, static_cast<std::size_t>(v.size));
}

// One-pixel pens walk their figure pixel by pixel. The dash pattern advances one step per
// pixel, so it runs on unbroken around corners and along curves, as the classic desktop pens
// do. Each pixel of a segment follows from the segment's end points alone, so skipping the
// part outside the picture never moves a visible pixel.
class ThinPlotter {
  public:
    ThinPlotter(TBitmap& target, const PixelValue& value, TPenStyle style)
        : target_(target), value_(value), base_(const_cast<std::uint8_t*>(target.Bits())),
          bands_((target.Height() >> TBitmap::TileShift) + 1) {
        switch (style) {
        case psDash:
            pattern_ = {18, 6};
            break;
        case psDot:
            pattern_ = {3, 3};
            break;
        case psDashDot:
            pattern_ = {9, 6, 3, 6};
            break;
        default:
            break;
        }
        for (int len : pattern_)
            period_ += len;
    }

    // The pixels from (x0, y0) to (x1, y1), both ends included unless skipped.
    void Segment(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, bool skipFirst,
                 bool skipLast = false) {
        const std::int64_t dx = x1 - x0, dy = y1 - y0;
        const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
        std::int64_t kFirst = skipFirst ? 1 : 0, kLast = skipLast ? n - 1 : n;
        if (n == 0) {
            if (!skipFirst && !skipLast)
                Plot(x0, y0, counter_++);
            return;
        }
        if (kFirst > kLast)
            return;
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const std::int64_t major0 = xMajor ? x0 : y0;
        const std::int64_t step = (xMajor ? dx : dy) > 0 ? 1 : -1;
        const std::int64_t limit = xMajor ? target_.Width() : target_.Height();
        const std::int64_t minor0 = xMajor ? y0 : x0, dMinor = xMajor ? dy : dx;
        // Steps whose major coordinate lies in the picture.
        std::int64_t ka = step > 0 ? -major0 : major0 - (limit - 1);
        std::int64_t kb = step > 0 ? limit - 1 - major0 : major0;
        ka = std::max(ka, kFirst);
        kb = std::min(kb, kLast);
        const std::int64_t counter0 = counter_ - kFirst;
        for (std::int64_t k = ka; k <= kb; ++k) {
            const std::int64_t major = major0 + step * k;
            const std::int64_t minor = minor0 + RoundDiv(k * dMinor, n);
            Plot(xMajor ? major : minor, xMajor ? minor : major, counter0 + k);
        }
        counter_ += kLast - kFirst + 1;
    }

    // A closed path through the points.
    void Polygon(const std::vector<std::pair<std::int64_t, std::int64_t>>& pts) {
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            Segment(pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, i > 0);
        if (pts.size() > 1)
            Segment(pts.back().first, pts.back().second, pts.front().first, pts.front().second,
                    true, true);
        else if (pts.size() == 1)
            Segment(pts[0].first, pts[0].second, pts[0].first, pts[0].second, false);
    }

    // Tells the bitmap's observers, band by band of rows, what was drawn.
    void Flush() {
        for (const TRect& r : bands_)
            if (!r.IsEmpty())
                target_.Changed(r);
    }

  private:
    // a / n rounded to nearest, halves upwards, for n > 0.
    static std::int64_t RoundDiv(std::int64_t a, std::int64_t n) {
        const std::int64_t num = 2 * a + n, den = 2 * n;
        return num >= 0 ? num / den : -((-num + den - 1) / den);
    }

    void Plot(std::int64_t x, std::int64_t y, std::int64_t counter) {
        if (x < 0 || y < 0 || x >= target_.Width() || y >= target_.Height())
            return;
        if (period_) {
            std::int64_t pos = counter % period_;
            bool on = true;
            for (int len : pattern_) {
                if (pos < len)
                    break;
                pos -= len;
                on = !on;
            }
            if (!on)
                return;
        }
        const int xi = int(x), yi = int(y);
        FillSpan(base_ + yi * target_.Stride(), xi, xi + 1, value_);
        const TRect px{xi, yi, xi + 1, yi + 1};
        target_.NoteChanged(px);
        TRect& band = bands_[std::size_t(yi >> TBitmap::TileShift)];
        band = band.United(px);
    }

    TBitmap& target_;
    PixelValue value_;
    std::uint8_t* base_;
    std::vector<int> pattern_;
    int period_ = 0;
    std::int64_t counter_ = 0;
    std::vector<TRect> bands_;
};

// The corners of an ellipse's outline inside the box left..right, top..bottom (pixel
// centres), as a closed path of points about two pixels apart.
std::vector<std::pair<std::int64_t, std::int64_t>> EllipsePoints(double left, double top,
                                                                 double right, double bottom) {
    const double a = (right - left) / 2, b = (bottom - top) / 2;
    const double cx = left + a, cy = top + b;
    const double perimeter =
        3.14159265358979 * (3 * (a + b) - std::sqrt(std::max(0.0, (3 * a + b) * (a + 3 * b))));
    const int n = int(std::clamp(perimeter / 2 + 8, 8.0, 65536.0));
    std::vector<std::pair<std::int64_t, std::int64_t>> pts;
    pts.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double t = 2 * 3.14159265358979 * i / n;
        std::pair<std::int64_t, std::int64_t> p{
            std::int64_t(std::floor(cx + a * std::cos(t) + 0.5)),
            std::int64_t(std::floor(cy + b * std::sin(t) + 0.5))};
        if (pts.empty() || pts.back() != p)
            pts.push_back(p);
    }
    while (pts.size() > 1 && pts.back() == pts.front())
        pts.pop_back();
    return pts;
}

// Converts n pixels of one row from the source's format into the target's.
class RowConverter {
  public:
    RowConverter(const TBitmap& source, const TBitmap& target)
        : sf_(source.PixelFormat()), tf_(target.PixelFormat()) {
        if (sf_ == pf8bit) {
            const auto& sp = source.Palette();
            for (int i = 0; i < 256; ++i)
                srcColors_[i] = i < int(sp.size()) ? sp[i] : 0xFF000000u;
            if (tf_ == pf8bit) {
                identity_ = sp == target.Palette();
                if (!identity_)
                    for (int i = 0; i < 256; ++i)
                        indexMap_[i] = static_cast<std::uint8_t>(
                            NearestPaletteIndex(target.Palette(), srcColors_[i]));
            }
        }
        if (tf_ == pf8bit && sf_ != pf8bit) {
            targetPalette_ = target.Palette();
            cacheKeys_.assign(CacheSize, 0);
            cacheValues_.assign(CacheSize, 0);
        }
    }

    // The rows are copied as they are (same format, and for 8-bit pictures the same palette).
    bool Copies() const { return sf_ == tf_ && (sf_ != pf8bit || identity_); }

    void Convert(const std::uint8_t* s, std::uint8_t* d, int n) {
        if (Copies()) {
            std::memcpy(d, s, static_cast<std::size_t>(n) * BytesPerPixel(sf_));
            return;
        }
        const int sb = BytesPerPixel(sf_), db = BytesPerPixel(tf_);
        for (int i = 0; i < n; ++i, s += sb, d += db) {
            if (sf_ == pf8bit && tf_ == pf8bit) {
                d[0] = indexMap_[s[0]];
                continue;
            }
            std::uint8_t b, g, r, a = 0xFF;
            if (sf_ == pf8bit) {
                TPaletteEntry c = srcColors_[s[0]];
                b = c & 0xFF;
                g = (c >> 8) & 0xFF;
                r = (c >> 16) & 0xFF;
            } else {
                b = s[0];
                g = s[1];
                r = s[2];
                if (sb == 4)
                    a = s[3];
            }
            if (tf_ == pf8bit) {
                d[0] = Nearest(r, g, b);
            } else {
                d[0] = b;
                d[1] = g;
                d[2] = r;
                if (db == 4)
                    d[3] = a;
            }
        }
    }

  private:
    // The nearest palette entry of a colour, remembered in a direct-mapped cache whose keys
    // hold the whole colour (with a marker bit), so every answer is the exact nearest entry.
    std::uint8_t Nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        const std::uint32_t rgb = (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
        const std::uint32_t slot = ((rgb * 2654435761u) >> 20) & (CacheSize - 1);
        if (cacheKeys_[slot] != (rgb | 0x1000000u)) {
            cacheKeys_[slot] = rgb | 0x1000000u;
            cacheValues_[slot] =
                static_cast<std::uint8_t>(NearestPaletteIndex(targetPalette_, 0xFF000000u | rgb));
        }
        return cacheValues_[slot];
    }

    static constexpr std::uint32_t CacheSize = 4096;
    TPixelFormat sf_, tf_;
    bool identity_ = false;
    TPaletteEntry srcColors_[256] = {};
    std::uint8_t indexMap_[256] = {};
    std::vector<TPaletteEntry> targetPalette_;
    std::vector<std::uint32_t> cacheKeys_;
    std::vector<std::uint8_t> cacheValues_;
};

// Copies the w x h block at (sx, sy) of source to (tx, ty) of target, both clipped.
// Returns the target rectangle written.
TRect Blit(TBitmap& target, int tx, int ty, const TBitmap& source, int sx, int sy, int w, int h,
           RowConverter& conv) {
    // Clip against the source.
    if (sx < 0) {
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
    if (w <= 0 || h <= 0)
        return TRect{};
    const int tb = BytesPerPixel(target.PixelFormat()), sb = BytesPerPixel(source.PixelFormat());
    const std::uint8_t* sbase = source.Bits();
    // Written through the base pointer so that the copy is recorded as the rectangle it is,
    // not as a change of the whole bitmap.
    std::uint8_t* tbase = const_cast<std::uint8_t*>(target.Bits());
    auto copyRows = [&](int first, int end) {
        for (int j = first; j < end; ++j) {
            const std::uint8_t* s = sbase + (sy + j) * source.Stride() + std::ptrdiff_t{sx} * sb;
            std::uint8_t* d = tbase + (ty + j) * target.Stride() + std::ptrdiff_t{tx} * tb;
            conv.Convert(s, d, w);
        }
    };
    // A plain copy of a large block (the restore of a whole picture) is shared over the
    // threads; a conversion keeps its colour cache to itself, so it stays on this thread.
    if (conv.Copies())
        ForEachRowStrip(h, PiecesFor(std::int64_t{w} * sb * h, h), nullptr, copyRows);
    else
        copyRows(0, h);
    return TRect{tx, ty, tx + w, ty + h};
}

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

enum class RegionKind { Line, RectOutline, EllipseOutline, EllipseFill };

std::vector<TRect> OutlineRegions(RegionKind f, int x1, int y1, int x2, int y2, const TRect& area,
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
        case RegionKind::Line: {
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
        case RegionKind::RectOutline: {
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
        case RegionKind::EllipseOutline:
        case RegionKind::EllipseFill: {
            // The fill's path is the box one pixel larger than the outline's.
            const double grow = f == RegionKind::EllipseFill ? 1 : 0;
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
            const double inner = f == RegionKind::EllipseFill ? -1 : halfWidth(farthest) - e;
            if (inner <= 0 && f == RegionKind::EllipseOutline) {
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

TCanvas::TCanvas(TBitmap& target) : target_(target) {}
TCanvas::~TCanvas() = default;

void TCanvas::Draw(int x, int y, const TBitmap& source) {
    if (target_.Empty() || source.Empty() || &source == &target_)
        return;
    RowConverter conv(source, target_);
    TRect done = Blit(target_, x, y, source, 0, 0, source.Width(), source.Height(), conv);
    if (done.IsEmpty())
        return;
    target_.NoteChanged(done);
    target_.Changed(done);
}

void TCanvas::CopyRects(const std::vector<TRect>& rects, const TBitmap& source) {
    if (target_.Empty() || source.Empty() || &source == &target_ || rects.empty())
        return;
    RowConverter conv(source, target_);
    for (const TRect& r : rects) {
        TRect done =
            Blit(target_, r.Left, r.Top, source, r.Left, r.Top, r.Width(), r.Height(), conv);
        if (done.IsEmpty())
            continue;
        target_.NoteChanged(done);
        target_.Changed(done);
    }
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& src) {
    if (target_.Empty() || source.Empty())
        return;
    RowConverter conv(source, target_);
    int w = std::min(dest.Width(), src.Width());
    int h = std::min(dest.Height(), src.Height());
    TRect done = Blit(target_, dest.Left, dest.Top, source, src.Left, src.Top, w, h, conv);
    if (done.IsEmpty())
        return;
    target_.NoteChanged(done);
    target_.Changed(done);
}

void TCanvas::FillRect(const TRect& r0) {
    TRect r = TRect{std::min(r0.Left, r0.Right), std::min(r0.Top, r0.Bottom),
                    std::max(r0.Left, r0.Right), std::max(r0.Top, r0.Bottom)}
                  .Intersected(TRect{0, 0, target_.Width(), target_.Height()});
    if (r.IsEmpty())
        return;
    PixelValue v = ValueFor(target_, Pen.Mode, Brush.Color);
    std::uint8_t* base = const_cast<std::uint8_t*>(target_.Bits());
    for (int y = r.Top; y < r.Bottom; ++y)
        FillSpan(base + y * target_.Stride(), r.Left, r.Right, v);
    target_.NoteChanged(r);
    target_.Changed(r);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (Brush.Style == bsSolid)
        Render(Figure::RectFill, x1, y1, x2, y2, false, Brush.Color);
    Render(Figure::RectOutline, x1, y1, x2, y2, true, Pen.Color);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    if (Brush.Style == bsSolid)
        Render(Figure::EllipseFill, x1, y1, x2, y2, false, Brush.Color);
    Render(Figure::EllipseOutline, x1, y1, x2, y2, true, Pen.Color);
}

void TCanvas::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void TCanvas::LineTo(int x, int y) {
    Render(Figure::Line, penX_, penY_, x, y, true, Pen.Color);
    penX_ = x;
    penY_ = y;
}

void TCanvas::Render(Figure f, int x1, int y1, int x2, int y2, bool usePen, TColor color) {
    if (target_.Empty())
        return;
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    const TRect bounds{0, 0, target_.Width(), target_.Height()};
    const PixelValue value = ValueFor(target_, Pen.Mode, color);
    std::uint8_t* base = const_cast<std::uint8_t*>(target_.Bits());
    const std::int64_t stride = target_.Stride();

    if (f == Figure::RectFill) {
        TRect r = TRect{left, top, right, bottom}.Intersected(bounds);
        if (r.IsEmpty())
            return;
        for (int y = r.Top; y < r.Bottom; ++y)
            FillSpan(base + y * stride, r.Left, r.Right, value);
        target_.NoteChanged(r);
        target_.Changed(r);
        return;
    }

    const bool closed = f != Figure::Line;
    if (closed && (right - left < 1 || bottom - top < 1))
        return; // no pixel inside the corners
    const int penWidth = usePen ? std::max(1, Pen.Width) : 0;
    const int reach = penWidth / 2 + 2;
    // The figure's pixels in picture coordinates: a closed figure with a one-pixel pen
    // covers left..right-1 and top..bottom-1, so its path runs through those pixel centres.
    const QRectF box(left, top, right - left - 1, bottom - top - 1);
    TRect area = (f == Figure::Line ? TRect{left, top, right + 1, bottom + 1}
                                    : TRect{left, top, right, bottom});
    area = TRect{area.Left - reach, area.Top - reach, area.Right + reach, area.Bottom + reach}
               .Intersected(bounds);
    if (area.IsEmpty())
        return;

    if (usePen && penWidth <= 1) {
        ThinPlotter plot(target_, value, Pen.Style);
        switch (f) {
        case Figure::Line:
            plot.Segment(x1, y1, x2, y2, false);
            break;
        case Figure::RectOutline:
            plot.Polygon(
                {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}});
            break;
        case Figure::EllipseOutline:
            plot.Polygon(EllipsePoints(left, top, right - 1, bottom - 1));
            break;
        default:
            break;
        }
        plot.Flush();
        return;
    }

    // The pieces of the area in which the figure can have pixels (see OutlineRegions).
    const std::vector<TRect> regions =
        OutlineRegions(f == Figure::Line          ? RegionKind::Line
                       : f == Figure::RectOutline ? RegionKind::RectOutline
                       : f == Figure::EllipseFill ? RegionKind::EllipseFill
                                                  : RegionKind::EllipseOutline,
                       x1, y1, x2, y2, area, penWidth);

    QPen pen(Qt::black);
    if (usePen) {
        pen.setWidth(penWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(f == Figure::RectOutline ? Qt::MiterJoin : Qt::RoundJoin);
    }

    constexpr std::int64_t maskBudget = 1 << 20; // bytes of coverage per strip
    for (const TRect& region : regions) {
        if (region.IsEmpty())
            continue;
        TRect touched;
        const int maskStride = (region.Width() + 3) & ~3;
        const int stripRows = int(std::max<std::int64_t>(
            1, std::min<std::int64_t>(region.Height(), maskBudget / maskStride)));
        if (mask_.size() < std::size_t(maskStride) * stripRows)
            mask_.resize(std::size_t(maskStride) * stripRows);
        for (int sy = region.Top; sy < region.Bottom; sy += stripRows) {
            const int rows = std::min(stripRows, region.Bottom - sy);
            std::memset(mask_.data(), 0, std::size_t(maskStride) * rows);
            {
                QImage mask(mask_.data(), region.Width(), rows, maskStride, QImage::Format_Alpha8);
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
                case Figure::Line:
                    p.drawLine(QPoint(x1, y1), QPoint(x2, y2));
                    break;
                case Figure::RectOutline:
                    p.drawRect(box);
                    break;
                case Figure::EllipseOutline:
                    p.drawEllipse(box);
                    break;
                case Figure::EllipseFill:
                    p.drawEllipse(QRectF(left, top, right - left, bottom - top));
                    break;
                case Figure::RectFill:
                    break;
                }
            }
            for (int j = 0; j < rows; ++j) {
                const std::uint8_t* m = mask_.data() + std::size_t(j) * maskStride;
                std::uint8_t* row = base + (sy + j) * stride;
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
                    FillSpan(row, region.Left + start, region.Left + i, value);
                    const TRect span{region.Left + start, sy + j, region.Left + i, sy + j + 1};
                    touched = touched.United(span);
                    target_.NoteChanged(span);
                }
            }
        }
        // Told per piece, so that the view repaints the outline and not the whole box.
        if (!touched.IsEmpty())
            target_.Changed(touched);
    }
}
