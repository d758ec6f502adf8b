/*
 * Walks lines and closed paths one pixel at a time and writes those pixels that lie in the picture
 * and in a dash. Each call makes a plotter of its own, feeds it segments and then flushes it, so a
 * dash pattern starts afresh with each figure but runs on through the segments of one. Coordinates
 * are 64-bit, and only the steps that can be visible are visited, so a far-off end point costs no
 * time.
 */
#include "bitmap/ThinPen.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Each pixel of a segment follows from the segment's end points alone, so skipping the part
// outside the picture never moves a visible pixel.
class ThinPlotter {
  public:
    ThinPlotter(TBitmap& target, const PixelValue& value, TPenStyle style)
        : target_(target), writer_(target, TPixelWriter::ByBands), value_(value) {
        // The numbers are run lengths in pixels, drawn and skipped in turn, beginning with a drawn
        // one. A solid pen leaves the pattern empty and the period 0, which turns the dash test in
        // Plot off.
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
        // A segment of no length has to leave here, since n is the divisor below. It counts as one
        // pixel, and as none if either end is skipped, so a repeated corner doesn't advance the
        // dashes.
        if (n == 0) {
            if (!skipFirst && !skipLast)
                Plot(x0, y0, counter_++);
            return;
        }
        // Happens when n is 1 and both ends are skipped: nothing lies between them, and the
        // counter stays.
        if (kFirst > kLast)
            return;
        // The longer axis moves one pixel per step, so the line has no gaps; a tie goes to x.
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const std::int64_t major0 = xMajor ? x0 : y0;
        const std::int64_t step = (xMajor ? dx : dy) > 0 ? 1 : -1;
        const std::int64_t limit = xMajor ? target_.Width() : target_.Height();
        const std::int64_t minor0 = xMajor ? y0 : x0, dMinor = xMajor ? dy : dx;
        // Steps whose major coordinate lies in the picture.
        std::int64_t ka = step > 0 ? -major0 : major0 - (limit - 1);
        // For width 10, a line going right from x = -5 is visible for k = 5..14, and one going
        // left from x = 12 for k = 3..12.
        std::int64_t kb = step > 0 ? limit - 1 - major0 : major0;
        ka = std::max(ka, kFirst);
        kb = std::min(kb, kLast);
        // Step kFirst gets the current counter value, and a step further on gets its own even if
        // those before it were clipped.
        const std::int64_t counter0 = counter_ - kFirst;
        for (std::int64_t k = ka; k <= kb; ++k) {
            const std::int64_t major = major0 + step * k;
            const std::int64_t minor = minor0 + RoundDiv(k * dMinor, n);
            Plot(xMajor ? major : minor, xMajor ? minor : major, counter0 + k);
        }
        // Advances by the whole segment, clipped steps included, so the dashes after it don't
        // depend on what is visible.
        counter_ += kLast - kFirst + 1;
    }

    // A closed path through the points.
    void Polygon(const std::vector<TPathPoint>& pts) {
        // From the second segment on the first pixel is left out, as the segment before has drawn
        // it.
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            Segment(pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, i > 0);
        // The closing segment leaves out both ends, which the first and last segments have already
        // drawn.
        if (pts.size() > 1)
            Segment(pts.back().first, pts.back().second, pts.front().first, pts.front().second,
                    true, true);
        else if (pts.size() == 1)
            Segment(pts[0].first, pts[0].second, pts[0].first, pts[0].second, false);
    }

    // Tells the bitmap's observers, band by band of rows, what was drawn.
    void Flush() { writer_.Announce(); }

  private:
    // a / n rounded to nearest, halves upwards, for n > 0.
    static std::int64_t RoundDiv(std::int64_t a, std::int64_t n) {
        // Computes floor((2a + n) / 2n). Integer division truncates towards zero, so negatives are
        // rounded by hand: a = -3, n = 2 gives num = -4, den = 4 and the result -1.
        const std::int64_t num = 2 * a + n, den = 2 * n;
        return num >= 0 ? num / den : -((-num + den - 1) / den);
    }

    void Plot(std::int64_t x, std::int64_t y, std::int64_t counter) {
        // Segment clips the major axis only, so the minor one is caught here, before the narrowing
        // to int.
        if (x < 0 || y < 0 || x >= target_.Width() || y >= target_.Height())
            return;
        if (period_) {
            // Runs are taken off pos until it falls inside one, each flipping on. With 9, 6, 3, 6
            // and counter 16, pos goes 16, 7, 1 and ends in the third run, which is drawn.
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
        FillSpan(writer_.Take(TRect{xi, yi, xi + 1, yi + 1}), xi, xi + 1, value_);
    }

    TBitmap& target_;
    TPixelWriter writer_;
    PixelValue value_;
    std::vector<int> pattern_;
    int period_ = 0;
    // Path pixels passed so far, visible or not; it is the position in the dash pattern.
    std::int64_t counter_ = 0;
};

} // namespace

void ThinLine(TBitmap& target, const PixelValue& value, TPenStyle style, std::int64_t x0,
              std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    ThinPlotter plot(target, value, style);
    plot.Segment(x0, y0, x1, y1, false);
    plot.Flush();
}

void ThinClosedPath(TBitmap& target, const PixelValue& value, TPenStyle style,
                    const std::vector<TPathPoint>& points) {
    ThinPlotter plot(target, value, style);
    plot.Polygon(points);
    plot.Flush();
}
