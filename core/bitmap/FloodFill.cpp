#include "bitmap/FloodFill.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A channel within tolerance t of the seed's: |v - s| <= t, as one unsigned comparison.
inline bool Near(int v, int s, unsigned t) {
    return unsigned(v - s + int(t)) <= 2 * t;
}

// Whether a pixel's bytes match the seed's, for a picture of Bytes bytes per pixel; a pf8bit
// picture looks its index up in a table made from the palette.
template <int Bytes> struct TMatcher {
    std::uint8_t seed[4];
    unsigned tolerance;
    bool operator()(const std::uint8_t* p) const {
        for (int i = 0; i < Bytes; ++i)
            if (!Near(p[i], seed[i], tolerance))
                return false;
        return true;
    }
};

struct TIndexMatcher {
    std::array<bool, 256> matches;
    bool operator()(const std::uint8_t* p) const { return matches[*p]; }
};

// The scanline fill: a seed is widened to the run of matching pixels it lies in, the run is
// marked, and each run of matching, unmarked pixels beside it in the rows above and below
// becomes a seed. The mark both records the region and keeps a pixel from being taken twice,
// so the fill ends whatever colour the region will be given.
template <int Bytes, class Match>
void Grow(const TBitmap& picture, int x0, int y0, const Match& match, bool eight,
          TFillRegion& region) {
    const int w = picture.Width(), h = picture.Height();
    const std::uint8_t* bits = picture.Bits();
    const std::int64_t stride = picture.Stride();
    std::uint8_t* inside = region.Inside.data();
    int left = x0, right = x0 + 1, top = y0, bottom = y0 + 1;
    std::vector<std::pair<int, int>> seeds{{x0, y0}};
    while (!seeds.empty()) {
        const auto [x, y] = seeds.back();
        seeds.pop_back();
        const std::uint8_t* row = bits + y * stride;
        std::uint8_t* mark = inside + std::int64_t{y} * w;
        if (mark[x] || !match(row + std::ptrdiff_t{x} * Bytes))
            continue;
        int l = x, r = x;
        while (l > 0 && !mark[l - 1] && match(row + std::ptrdiff_t{l - 1} * Bytes))
            --l;
        while (r + 1 < w && !mark[r + 1] && match(row + std::ptrdiff_t{r + 1} * Bytes))
            ++r;
        std::memset(mark + l, 1, std::size_t(r - l + 1));
        left = std::min(left, l);
        right = std::max(right, r + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
        const int a = eight ? std::max(l - 1, 0) : l;
        const int b = eight ? std::min(r + 1, w - 1) : r;
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            const std::uint8_t* nrow = bits + ny * stride;
            const std::uint8_t* nmark = inside + std::int64_t{ny} * w;
            bool inRun = false;
            for (int nx = a; nx <= b; ++nx) {
                const bool m = !nmark[nx] && match(nrow + std::ptrdiff_t{nx} * Bytes);
                if (m && !inRun)
                    seeds.emplace_back(nx, ny);
                inRun = m;
            }
        }
    }
    region.Bounds = TRect{left, top, right, bottom};
}

} // namespace

TFillRegion FillRegion(const TBitmap& picture, int x, int y, const TFillMatch& match) {
    TFillRegion region;
    if (picture.Empty() || x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height())
        return region;
    region.Inside.assign(std::size_t(picture.Width()) * std::size_t(picture.Height()), 0);
    const unsigned t = unsigned(std::clamp(match.Tolerance, 0, 255));
    const std::uint8_t* seed =
        picture.ScanLine(y) + std::ptrdiff_t{x} * BytesPerPixel(picture.PixelFormat());
    switch (picture.PixelFormat()) {
    case pf8bit: {
        TIndexMatcher m{};
        const TPaletteEntry s = picture.PixelColor(x, y);
        const auto& palette = picture.Palette();
        for (int i = 0; i < 256; ++i) {
            // An index past the palette reads as opaque black, as PixelColor has it.
            const TPaletteEntry c = i < int(palette.size()) ? palette[i] : 0xFF000000u;
            m.matches[i] = Near(c & 0xFF, s & 0xFF, t) &&
                           Near((c >> 8) & 0xFF, (s >> 8) & 0xFF, t) &&
                           Near((c >> 16) & 0xFF, (s >> 16) & 0xFF, t);
        }
        Grow<1>(picture, x, y, m, match.EightConnected, region);
        break;
    }
    case pf24bit:
        Grow<3>(picture, x, y, TMatcher<3>{{seed[0], seed[1], seed[2], 0}, t}, match.EightConnected,
                region);
        break;
    case pf32bit:
        Grow<4>(picture, x, y, TMatcher<4>{{seed[0], seed[1], seed[2], seed[3]}, t},
                match.EightConnected, region);
        break;
    }
    return region;
}

TRect FloodFill(TBitmap& target, int x, int y, const PixelValue& value, const TFillMatch& match) {
    const TFillRegion region = FillRegion(target, x, y, match);
    const TRect& r = region.Bounds;
    if (r.IsEmpty())
        return r;
    const int w = target.Width();
    TPixelWriter writer(target);
    std::uint8_t* top = writer.Take(r);
    const std::int64_t stride = writer.Stride();
    auto fillRows = [&](int first, int end) {
        for (int j = first; j < end; ++j) {
            std::uint8_t* row = top + j * stride;
            const std::uint8_t* mark = region.Inside.data() + std::int64_t{r.Top + j} * w;
            int x0 = r.Left;
            while (x0 < r.Right) {
                while (x0 < r.Right && !mark[x0])
                    ++x0;
                int x1 = x0;
                while (x1 < r.Right && mark[x1])
                    ++x1;
                FillSpan(row, x0, x1, value);
                x0 = x1;
            }
        }
    };
    // One pass on this thread: the fill's own walk is the larger part, and waking helpers
    // for the writing costs more than it saves while other programs keep the processors busy.
    fillRows(0, r.Height());
    return r;
}
