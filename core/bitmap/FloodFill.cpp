#include "bitmap/FloodFill.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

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

// Tolerance 0, the usual case: the bytes compared as one number.
template <int Bytes> struct TExactMatcher {
    std::uint32_t seed;
    static std::uint32_t Load(const std::uint8_t* p) {
        std::uint32_t v = p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        if constexpr (Bytes == 4)
            v |= std::uint32_t(p[3]) << 24;
        return v;
    }
    bool operator()(const std::uint8_t* p) const { return Load(p) == seed; }
};

struct TIndexMatcher {
    std::array<bool, 256> matches;
    bool operator()(const std::uint8_t* p) const { return matches[*p]; }
};

// Calls f(bytes per pixel, matcher) with the matcher of the pixel at (x, y) in picture.
template <class F> void WithMatcher(const TBitmap& picture, int x, int y, int tolerance, F&& f) {
    const unsigned t = unsigned(std::clamp(tolerance, 0, 255));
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
        f(std::integral_constant<int, 1>{}, m);
        break;
    }
    case pf24bit:
        if (t == 0)
            f(std::integral_constant<int, 3>{}, TExactMatcher<3>{TExactMatcher<3>::Load(seed)});
        else
            f(std::integral_constant<int, 3>{}, TMatcher<3>{{seed[0], seed[1], seed[2], 0}, t});
        break;
    case pf32bit:
        if (t == 0)
            f(std::integral_constant<int, 4>{}, TExactMatcher<4>{TExactMatcher<4>::Load(seed)});
        else
            f(std::integral_constant<int, 4>{},
              TMatcher<4>{{seed[0], seed[1], seed[2], seed[3]}, t});
        break;
    }
}

// The region's runs kept as a mask: a marked pixel is never taken twice, so the walk ends
// whatever colour the region will be given.
struct TMaskRuns {
    std::uint8_t* inside;
    int width;
    bool Taken(int x, int y) const { return inside[std::int64_t{y} * width + x] != 0; }
    void Take(int y, int l, int r) {
        std::memset(inside + std::int64_t{y} * width + l, 1, std::size_t(r - l + 1));
    }
};

// The region's runs filled as they are found, where the fill's value does not match the
// region (so a filled pixel stops matching and needs no mark). Each band of tile rows is taken
// from the writer at its first run.
template <int Bytes> struct TInPlaceRuns {
    TPixelWriter& writer;
    const PixelValue& value;
    int width, height;
    std::uint8_t* rows = nullptr; // row 0, once a band has been taken
    std::vector<std::uint8_t> bands;
    static bool Taken(int, int) { return false; }
    void Take(int y, int l, int r) {
        const int band = y >> TBitmap::TileShift;
        if (!bands[std::size_t(band)]) {
            bands[std::size_t(band)] = 1;
            const int top = band << TBitmap::TileShift;
            std::uint8_t* first = writer.Take(
                TRect{0, top, width, std::min(height, top + (1 << TBitmap::TileShift))});
            rows = first - std::int64_t{top} * writer.Stride();
        }
        std::uint8_t* p = rows + std::int64_t{y} * writer.Stride() + std::ptrdiff_t{l} * Bytes;
        if constexpr (Bytes == 1)
            std::memset(p, value.bytes[0], std::size_t(r - l + 1));
        else
            for (int x = l; x <= r; ++x, p += Bytes)
                std::memcpy(p, value.bytes, Bytes); // a constant size: no call per pixel
    }
};

// The scanline fill: a seed is widened to the run of matching pixels it lies in, the run is
// taken, and each run of matching pixels not yet taken beside it in the rows above and below
// becomes a seed. Returns the rectangle around the runs.
template <int Bytes, class Match, class Runs>
TRect Grow(const TBitmap& picture, int x0, int y0, const Match& match, bool eight, Runs& runs) {
    const int w = picture.Width(), h = picture.Height();
    const std::uint8_t* bits = picture.Bits();
    const std::int64_t stride = picture.Stride();
    auto open = [&](const std::uint8_t* row, int x, int y) {
        return !runs.Taken(x, y) && match(row + std::ptrdiff_t{x} * Bytes);
    };
    int left = x0, right = x0 + 1, top = y0, bottom = y0 + 1;
    std::vector<std::pair<int, int>> seeds{{x0, y0}};
    while (!seeds.empty()) {
        const auto [x, y] = seeds.back();
        seeds.pop_back();
        const std::uint8_t* row = bits + y * stride;
        if (!open(row, x, y))
            continue;
        int l = x, r = x;
        while (l > 0 && open(row, l - 1, y))
            --l;
        while (r + 1 < w && open(row, r + 1, y))
            ++r;
        runs.Take(y, l, r);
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
            bool inRun = false;
            for (int nx = a; nx <= b; ++nx) {
                const bool m = open(nrow, nx, ny);
                if (m && !inRun)
                    seeds.emplace_back(nx, ny);
                inRun = m;
            }
        }
    }
    return TRect{left, top, right, bottom};
}

bool Inside(const TBitmap& b, int x, int y) {
    return !b.Empty() && x >= 0 && y >= 0 && x < b.Width() && y < b.Height();
}

} // namespace

TFillRegion FillRegion(const TBitmap& picture, int x, int y, const TFillMatch& match) {
    TFillRegion region;
    if (!Inside(picture, x, y))
        return region;
    region.Inside.assign(std::size_t(picture.Width()) * std::size_t(picture.Height()), 0);
    TMaskRuns runs{region.Inside.data(), picture.Width()};
    WithMatcher(picture, x, y, match.Tolerance, [&](auto bytes, const auto& m) {
        region.Bounds = Grow<decltype(bytes)::value>(picture, x, y, m, match.EightConnected, runs);
    });
    return region;
}

TRect FloodFill(TBitmap& target, int x, int y, const PixelValue& value, const TFillMatch& match) {
    if (!Inside(target, x, y))
        return TRect{};
    TRect bounds;
    bool inPlace = false;
    WithMatcher(target, x, y, match.Tolerance, [&](auto bytes, const auto& m) {
        if (m(value.bytes))
            return;
        inPlace = true;
        TPixelWriter writer(target);
        TInPlaceRuns<decltype(bytes)::value> runs{
            writer,
            value,
            target.Width(),
            target.Height(),
            nullptr,
            std::vector<std::uint8_t>(std::size_t((target.Height() >> TBitmap::TileShift) + 1), 0)};
        bounds = Grow<decltype(bytes)::value>(target, x, y, m, match.EightConnected, runs);
    });
    if (inPlace)
        return bounds;
    // The value matches the region (its own colour, or one within the tolerance): the region
    // is found first, then filled.
    const TFillRegion region = FillRegion(target, x, y, match);
    const TRect& r = region.Bounds;
    const int w = target.Width();
    TPixelWriter writer(target);
    std::uint8_t* row = writer.Take(r);
    for (int j = r.Top; j < r.Bottom; ++j, row += writer.Stride()) {
        const std::uint8_t* mark = region.Inside.data() + std::int64_t{j} * w;
        for (int x0 = r.Left; x0 < r.Right;) {
            while (x0 < r.Right && !mark[x0])
                ++x0;
            int x1 = x0;
            while (x1 < r.Right && mark[x1])
                ++x1;
            FillSpan(row, x0, x1, value);
            x0 = x1;
        }
    }
    return r;
}
