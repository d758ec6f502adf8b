/*
 * Walks an ellipse at equal angle steps, rounds each position to the nearest whole pixel and keeps
 * the distinct neighbours as a closed path.
 */
#include "bitmap/EllipsePath.h"

#include <algorithm>
#include <cmath>

std::vector<TPathPoint> EllipsePoints(double left, double top, double right, double bottom) {
    const double a = (right - left) / 2, b = (bottom - top) / 2;
    const double cx = left + a, cy = top + b;
    const double perimeter =
        3.14159265358979 * (3 * (a + b) - std::sqrt(std::max(0.0, (3 * a + b) * (a + 3 * b))));
    // A circle of radius 100 has a perimeter of about 628, so it gets 322 steps.
    const int n = int(std::clamp(perimeter / 2 + 8, 8.0, 65536.0));
    std::vector<TPathPoint> pts;
    pts.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double t = 2 * 3.14159265358979 * i / n;
        TPathPoint p{std::int64_t(std::floor(cx + a * std::cos(t) + 0.5)),
                     std::int64_t(std::floor(cy + b * std::sin(t) + 0.5))};
        if (pts.empty() || pts.back() != p)
            pts.push_back(p);
    }
    // The path closes itself; a zero-sized box keeps its one point.
    while (pts.size() > 1 && pts.back() == pts.front())
        pts.pop_back();
    return pts;
}
