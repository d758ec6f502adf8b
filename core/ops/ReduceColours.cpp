// Reducing a picture to a palette of at most 2, 16 or 256 colours.
//
// Two colours are black and white, each pixel's luma (as thresholding takes it) against 128.
// For more, a picture that already has no more colours than that keeps exactly its own; any
// other gets a palette chosen for it: its colours are counted in cells of the colour space
// (6 bits a channel, or 5 and 3 bits of alpha for a picture with transparency) that keep the
// exact sums of what falls in them, the cells are split by median cut (the box of the largest
// squared error cut across its widest spread at its weighted median) into as many boxes as
// colours, and the boxes' means refined by a few passes of k-means over the cells. Each pixel
// then takes its nearest entry (squared distance over B, G, R and alpha; the lower index on a
// tie), found among the few entries that can be nearest anywhere in its cell of a grid; with
// dithering the rows go from the top, each pixel from the left, its error spread
// Floyd-Steinberg fashion onto the pixels not yet taken.
//
// Every sum is a whole number and every choice is made per cell or per pixel, so no thread
// count changes a byte; the dithering itself runs on one thread, as it must.

#include "base/Parallel.h"
#include "ops/ByteRaster.h"
#include "ops/Operations.h"
#include "ops/PictureBands.h"
#include "ops/PictureOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace picture_bands;

namespace {

using TColour = std::array<int, 4>; // B, G, R, A

// The colour of every pixel as B, G, R, A bytes, a row at a time.
struct TColourSource {
    const TBitmap& Picture;
    bool Alpha;                        // whether the fourth bytes of a 32-bit picture are alpha
    std::vector<std::uint8_t> Entries; // a palette picture's entries as B, G, R, A

    explicit TColourSource(const TBitmap& p)
        : Picture(p), Alpha(p.PixelFormat() == pf32bit && !p.Storage().NoAlpha) {
        if (p.PixelFormat() == pf8bit) {
            Entries.assign(256 * 4, 0);
            for (int i = 0; i < 256; ++i) {
                const TPaletteEntry e =
                    std::size_t(i) < p.Palette().size() ? p.Palette()[std::size_t(i)] : 0xFF000000u;
                std::memcpy(&Entries[std::size_t(i) * 4], &e, 4);
            }
        }
    }
    // Row y as width x 4 bytes into out.
    void Row(int y, std::uint8_t* out) const {
        const std::uint8_t* s = Picture.ScanLine(y);
        const int w = Picture.Width();
        switch (Picture.PixelFormat()) {
        case pf8bit:
            for (int x = 0; x < w; ++x)
                std::memcpy(out + 4 * x, &Entries[std::size_t(s[x]) * 4], 4);
            break;
        case pf24bit:
            for (int x = 0; x < w; ++x, s += 3) {
                out[4 * x] = s[0];
                out[4 * x + 1] = s[1];
                out[4 * x + 2] = s[2];
                out[4 * x + 3] = 255;
            }
            break;
        case pf32bit:
            std::memcpy(out, s, std::size_t(w) * 4);
            if (!Alpha)
                for (int x = 0; x < w; ++x)
                    out[4 * x + 3] = 255;
            break;
        }
    }
};

int Distance(const std::uint8_t* p, const TColour& c) {
    const int b = p[0] - c[0], g = p[1] - c[1], r = p[2] - c[2], a = p[3] - c[3];
    return b * b + g * g + r * r + a * a;
}

// The colours of the picture when there are at most n of them, each as 0xAARRGGBB, in
// increasing order; empty when there are more. anyAlpha: whether a colour seen is not opaque.
std::vector<std::uint32_t> FewColours(const TColourSource& src, int n, bool& anyAlpha) {
    const int w = src.Picture.Width(), h = src.Picture.Height();
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    std::vector<std::uint32_t> seen;
    // An open-addressed set of the colours seen, at most a quarter full.
    constexpr int TableBits = 10;
    std::vector<std::uint32_t> table(std::size_t(1) << TableBits);
    std::vector<bool> used(table.size(), false);
    anyAlpha = false;
    std::uint32_t last = 0;
    bool haveLast = false;
    for (int y = 0; y < h; ++y) {
        src.Row(y, row.data());
        for (int x = 0; x < w; ++x) {
            std::uint32_t c;
            std::memcpy(&c, &row[std::size_t(x) * 4], 4);
            if (haveLast && c == last)
                continue;
            last = c;
            haveLast = true;
            std::size_t slot = (c * 2654435761u) >> (32 - TableBits);
            while (used[slot] && table[slot] != c)
                slot = (slot + 1) & (table.size() - 1);
            if (used[slot])
                continue;
            if (int(seen.size()) == n)
                return {};
            used[slot] = true;
            table[slot] = c;
            seen.push_back(c);
            if ((c >> 24) != 255)
                anyAlpha = true;
        }
        if (y % 64 == 63)
            WorkCheck();
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

// Cells of the colour space and what fell into each.
struct TCell {
    std::int64_t N = 0;
    std::int64_t Sum[4] = {0, 0, 0, 0};
};

struct TCellGrid {
    int ColourBits, AlphaBits;
    int Key(const std::uint8_t* p) const {
        const int cs = 8 - ColourBits;
        int k = ((p[2] >> cs) << (2 * ColourBits)) | ((p[1] >> cs) << ColourBits) | (p[0] >> cs);
        if (AlphaBits)
            k |= (p[3] >> (8 - AlphaBits)) << (3 * ColourBits);
        return k;
    }
    int Cells() const { return 1 << (3 * ColourBits + AlphaBits); }
};

struct TWeighted {
    double Mean[4];
    std::int64_t N;
    std::int64_t Sum[4];
    int Key;
};

// The counted cells of the picture, in the order of their keys.
std::vector<TWeighted> CountColours(const TColourSource& src, const TCellGrid& grid) {
    const int w = src.Picture.Width(), h = src.Picture.Height();
    const int parts = std::clamp(PiecesFor(std::int64_t{w} * h * 4, h, 1), 1, 4);
    std::vector<std::vector<TCell>> partial(static_cast<std::size_t>(parts));
    ForEachPiece(parts, [&](int part) {
        const int a = int(std::int64_t{h} * part / parts),
                  b = int(std::int64_t{h} * (part + 1) / parts);
        std::vector<TCell>& cells = partial[std::size_t(part)];
        cells.assign(std::size_t(grid.Cells()), TCell{});
        std::vector<std::uint8_t> row(std::size_t(w) * 4);
        for (int y = a; y < b; ++y) {
            src.Row(y, row.data());
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &row[std::size_t(x) * 4];
                TCell& c = cells[std::size_t(grid.Key(p))];
                ++c.N;
                for (int i = 0; i < 4; ++i)
                    c.Sum[i] += p[i];
            }
        }
        if (TWork* work = CurrentWorkOfThread)
            work->Add(b - a);
    });
    std::vector<TWeighted> out;
    for (int k = 0; k < grid.Cells(); ++k) {
        TWeighted c{{0, 0, 0, 0}, 0, {0, 0, 0, 0}, k};
        for (const std::vector<TCell>& cells : partial) {
            if (cells.empty())
                continue;
            c.N += cells[std::size_t(k)].N;
            for (int i = 0; i < 4; ++i)
                c.Sum[i] += cells[std::size_t(k)].Sum[i];
        }
        if (c.N == 0)
            continue;
        for (int i = 0; i < 4; ++i)
            c.Mean[i] = double(c.Sum[i]) / double(c.N);
        out.push_back(c);
    }
    return out;
}

struct TBox {
    std::size_t First, End; // cells [First, End)
    double Error;           // the weighted squared distance of its cells from their mean
    int Axis;               // the axis of its widest (weighted) spread
};

TBox MakeBox(const std::vector<TWeighted>& cells, std::size_t first, std::size_t end) {
    std::int64_t n = 0;
    double sum[4] = {0, 0, 0, 0}, square[4] = {0, 0, 0, 0};
    for (std::size_t i = first; i < end; ++i)
        for (int a = 0; a < 4; ++a) {
            sum[a] += double(cells[i].N) * cells[i].Mean[a];
            square[a] += double(cells[i].N) * cells[i].Mean[a] * cells[i].Mean[a];
        }
    for (std::size_t i = first; i < end; ++i)
        n += cells[i].N;
    TBox box{first, end, 0, 0};
    double widest = -1;
    for (int a = 0; a < 4; ++a) {
        const double spread = std::max(0.0, square[a] - sum[a] * sum[a] / double(n));
        box.Error += spread;
        if (spread > widest) {
            widest = spread;
            box.Axis = a;
        }
    }
    return box;
}

// Median cut into at most n boxes; their means.
std::vector<std::array<double, 4>> MedianCut(std::vector<TWeighted>& cells, int n) {
    std::vector<TBox> boxes = {MakeBox(cells, 0, cells.size())};
    while (int(boxes.size()) < n) {
        std::size_t pick = boxes.size();
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].End - boxes[i].First > 1 &&
                (pick == boxes.size() || boxes[i].Error > boxes[pick].Error))
                pick = i;
        if (pick == boxes.size() || boxes[pick].Error <= 0)
            break;
        const TBox box = boxes[pick];
        const int axis = box.Axis;
        std::sort(
            cells.begin() + std::ptrdiff_t(box.First), cells.begin() + std::ptrdiff_t(box.End),
            [axis](const TWeighted& x, const TWeighted& y) {
                return x.Mean[axis] != y.Mean[axis] ? x.Mean[axis] < y.Mean[axis] : x.Key < y.Key;
            });
        std::int64_t total = 0;
        for (std::size_t i = box.First; i < box.End; ++i)
            total += cells[i].N;
        std::int64_t below = 0;
        std::size_t cut = box.First + 1;
        for (std::size_t i = box.First; i + 1 < box.End; ++i) {
            below += cells[i].N;
            cut = i + 1;
            if (2 * below >= total)
                break;
        }
        boxes[pick] = MakeBox(cells, box.First, cut);
        boxes.push_back(MakeBox(cells, cut, box.End));
    }
    std::vector<std::array<double, 4>> means;
    for (const TBox& b : boxes) {
        std::int64_t total = 0;
        std::int64_t sum[4] = {0, 0, 0, 0};
        for (std::size_t i = b.First; i < b.End; ++i) {
            total += cells[i].N;
            for (int a = 0; a < 4; ++a)
                sum[a] += cells[i].Sum[a];
        }
        std::array<double, 4> m;
        for (int a = 0; a < 4; ++a)
            m[a] = double(sum[a]) / double(total);
        means.push_back(m);
    }
    return means;
}

// A few passes of k-means over the cells, from the boxes' means.
void Refine(const std::vector<TWeighted>& cells, std::vector<std::array<double, 4>>& means,
            int passes) {
    std::vector<int> nearest(cells.size());
    const int k = int(means.size());
    for (int pass = 0; pass < passes; ++pass) {
        const int pieces = PiecesFor(std::int64_t(cells.size()) * k * 16, int(cells.size()), 2);
        ForEachPiece(pieces, [&](int piece) {
            const std::size_t a = cells.size() * std::size_t(piece) / std::size_t(pieces);
            const std::size_t b = cells.size() * std::size_t(piece + 1) / std::size_t(pieces);
            for (std::size_t i = a; i < b; ++i) {
                const double* m = cells[i].Mean;
                double best = 1e300;
                int at = 0;
                for (int j = 0; j < k; ++j) {
                    const std::array<double, 4>& c = means[std::size_t(j)];
                    const double d0 = m[0] - c[0], d1 = m[1] - c[1], d2 = m[2] - c[2],
                                 d3 = m[3] - c[3];
                    const double d = d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
                    if (d < best) {
                        best = d;
                        at = j;
                    }
                }
                nearest[i] = at;
            }
        });
        std::vector<std::int64_t> n(std::size_t(k), 0), sum(std::size_t(k) * 4, 0);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::size_t j = std::size_t(nearest[i]);
            n[j] += cells[i].N;
            for (int a = 0; a < 4; ++a)
                sum[j * 4 + std::size_t(a)] += cells[i].Sum[a];
        }
        for (std::size_t j = 0; j < std::size_t(k); ++j)
            if (n[j] > 0)
                for (int a = 0; a < 4; ++a)
                    means[j][std::size_t(a)] = double(sum[j * 4 + std::size_t(a)]) / double(n[j]);
        WorkCheck();
    }
}

// The entries that can be nearest to some colour of each cell of a grid over the colour space.
class TNearest {
  public:
    // A small picture takes a coarser grid, cheaper to make; the entries found are the same.
    TNearest(std::vector<TColour> palette, bool alpha, bool small)
        : palette_(std::move(palette)), colourBits_(small ? 4 : 5),
          alphaBits_(alpha ? (small ? 1 : 2) : 0) {
        const int cells = 1 << (3 * colourBits_ + alphaBits_);
        const int span = 256 >> colourBits_, mask = (1 << colourBits_) - 1;
        std::vector<std::vector<std::uint8_t>> lists(static_cast<std::size_t>(cells));
        const int pieces =
            PiecesFor(std::int64_t{cells} * std::int64_t(palette_.size()) * 8, cells, 2);
        ForEachPiece(pieces, [&](int piece) {
            std::vector<int> low(palette_.size());
            for (int cell = cells * piece / pieces; cell < cells * (piece + 1) / pieces; ++cell) {
                int lo[4], hi[4];
                for (int a = 0; a < 3; ++a) {
                    lo[a] = ((cell >> (colourBits_ * a)) & mask) * span;
                    hi[a] = lo[a] + span - 1;
                }
                if (alphaBits_) {
                    lo[3] = (cell >> (3 * colourBits_)) << (8 - alphaBits_);
                    hi[3] = lo[3] + (256 >> alphaBits_) - 1;
                } else {
                    lo[3] = hi[3] = 255;
                }
                int bound = 1 << 30;
                for (std::size_t j = 0; j < palette_.size(); ++j) {
                    int near = 0, far = 0;
                    for (int a = 0; a < 4; ++a) {
                        const int c = palette_[j][std::size_t(a)];
                        const int dn = c < lo[a] ? lo[a] - c : c > hi[a] ? c - hi[a] : 0;
                        const int df = std::max(std::abs(c - lo[a]), std::abs(c - hi[a]));
                        near += dn * dn;
                        far += df * df;
                    }
                    low[j] = near;
                    bound = std::min(bound, far);
                }
                std::vector<std::uint8_t>& list = lists[std::size_t(cell)];
                for (std::size_t j = 0; j < palette_.size(); ++j)
                    if (low[j] <= bound)
                        list.push_back(std::uint8_t(j));
            }
        });
        start_.resize(std::size_t(cells) + 1);
        for (int c = 0; c < cells; ++c) {
            start_[std::size_t(c)] = std::uint32_t(entries_.size());
            entries_.insert(entries_.end(), lists[std::size_t(c)].begin(),
                            lists[std::size_t(c)].end());
        }
        start_[std::size_t(cells)] = std::uint32_t(entries_.size());
    }

    // The index of the entry nearest p (B, G, R, A).
    int Of(const std::uint8_t* p) const {
        const int cut = 8 - colourBits_;
        int cell =
            (p[2] >> cut) << (2 * colourBits_) | (p[1] >> cut) << colourBits_ | (p[0] >> cut);
        if (alphaBits_)
            cell |= (p[3] >> (8 - alphaBits_)) << (3 * colourBits_);
        int best = 1 << 30, at = 0;
        for (std::uint32_t i = start_[std::size_t(cell)]; i < start_[std::size_t(cell) + 1]; ++i) {
            const int j = entries_[i];
            const int d = Distance(p, palette_[std::size_t(j)]);
            if (d < best) {
                best = d;
                at = j;
            }
        }
        return at;
    }

  private:
    std::vector<TColour> palette_;
    int colourBits_, alphaBits_;
    std::vector<std::uint32_t> start_;
    std::vector<std::uint8_t> entries_;
};

int Luma(const std::uint8_t* p) {
    return (299 * p[2] + 587 * p[1] + 114 * p[0]) / 1000;
}

// Floyd-Steinberg over the rows: pick(wanted) gives the index of the entry for the colour
// wanted (B, G, R, A after the error that reached it) and that entry's colour.
template <class RowOf, class Pick>
void Dither(RowOf rowOf, const ByteRaster& to, int channels, Pick pick) {
    const int w = to.Width, h = to.Height;
    // Errors in sixteenths, for this row and the next, with a pixel of room on either side.
    std::vector<int> here(std::size_t(w + 2) * 4, 0), next(std::size_t(w + 2) * 4, 0);
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    WorkExpect(h);
    for (int y = 0; y < h; ++y) {
        rowOf(y, row.data());
        std::fill(next.begin(), next.end(), 0);
        std::uint8_t* out = to.Row(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t wanted[4];
            int* e = &here[std::size_t(x + 1) * 4];
            for (int a = 0; a < channels; ++a)
                wanted[a] = std::uint8_t(std::clamp(
                    row[std::size_t(x) * 4 + std::size_t(a)] + ((e[a] + 8) >> 4), 0, 255));
            for (int a = channels; a < 4; ++a)
                wanted[a] = row[std::size_t(x) * 4 + std::size_t(a)];
            TColour got;
            out[x] = std::uint8_t(pick(wanted, got));
            for (int a = 0; a < channels; ++a) {
                const int err = wanted[a] - got[std::size_t(a)];
                e[4 + a] += 7 * err;
                next[std::size_t(x) * 4 + std::size_t(a)] += 3 * err;
                next[std::size_t(x + 1) * 4 + std::size_t(a)] += 5 * err;
                next[std::size_t(x + 2) * 4 + std::size_t(a)] += err;
            }
        }
        std::swap(here, next);
        WorkDone(1);
    }
}

void CheckColours(int colours) {
    if (colours != 2 && colours != 16 && colours != 256)
        throw Exception("Reduce Colours: " + std::to_string(colours) +
                        " colours cannot be chosen (2, 16 or 256)");
}

} // namespace

void ReduceColoursPicture(const TBitmap& source, TBitmap& result, int colours, bool dither) {
    CheckColours(colours);
    const int w = source.Width(), h = source.Height();
    result.Allocate(w, h, pf8bit, false);
    result.SetMeta(source.Meta());
    result.SetStorage(TStorage{colours == 2 ? 1 : colours == 16 ? 4 : 8, false});
    const TColourSource src(source);
    const ByteRaster to = RasterOf(result);
    ClearPadding(to);
    if (source.Empty()) {
        result.SetPalette({0xFF000000u});
        return;
    }

    if (colours == 2) {
        result.SetPalette({0xFF000000u, 0xFFFFFFFFu});
        if (dither) {
            // The one channel the dithering carries is each pixel's luma.
            Dither(
                [&](int y, std::uint8_t* out) {
                    src.Row(y, out);
                    for (int x = 0; x < w; ++x)
                        out[4 * x] = std::uint8_t(Luma(out + 4 * x));
                },
                to, 1,
                [&](const std::uint8_t* p, TColour& got) {
                    const int white = p[0] >= 128;
                    got = {white * 255, 0, 0, 0};
                    return white;
                });
            return;
        }
        WorkExpect(h);
        ForEachRowStrip(h, PiecesFor(std::int64_t{w} * h * 4, h), [&](int a, int b) {
            std::vector<std::uint8_t> row(std::size_t(w) * 4);
            for (int y = a; y < b; ++y) {
                src.Row(y, row.data());
                std::uint8_t* out = to.Row(y);
                for (int x = 0; x < w; ++x)
                    out[x] = Luma(&row[std::size_t(x) * 4]) >= 128;
            }
        });
        return;
    }

    bool alpha = false;
    std::vector<TColour> palette;
    const std::vector<std::uint32_t> few = FewColours(src, colours, alpha);
    if (!few.empty()) {
        for (std::uint32_t c : few)
            palette.push_back({int(c & 255), int(c >> 8 & 255), int(c >> 16 & 255), int(c >> 24)});
    } else {
        if (!alpha) {
            // FewColours stopped early: look at the alpha of the rest.
            std::vector<std::uint8_t> row(std::size_t(w) * 4);
            if (src.Alpha || source.PixelFormat() == pf8bit)
                for (int y = 0; y < h && !alpha; ++y) {
                    src.Row(y, row.data());
                    for (int x = 0; x < w && !alpha; ++x)
                        alpha = row[std::size_t(x) * 4 + 3] != 255;
                }
        }
        const TCellGrid grid{alpha ? 5 : 6, alpha ? 3 : 0};
        WorkExpect(h);
        std::vector<TWeighted> cells = CountColours(src, grid);
        std::vector<std::array<double, 4>> means = MedianCut(cells, colours);
        Refine(cells, means, 6);
        for (const std::array<double, 4>& m : means) {
            TColour c;
            for (int a = 0; a < 4; ++a)
                c[std::size_t(a)] =
                    int(std::clamp(std::floor(m[std::size_t(a)] + 0.5), 0.0, 255.0));
            if (std::find(palette.begin(), palette.end(), c) == palette.end())
                palette.push_back(c);
        }
    }
    std::vector<TPaletteEntry> entries;
    for (const TColour& c : palette)
        entries.push_back(TPaletteEntry(c[3]) << 24 | TPaletteEntry(c[2]) << 16 |
                          TPaletteEntry(c[1]) << 8 | TPaletteEntry(c[0]));
    result.SetPalette(entries);
    const TNearest nearest(palette, alpha, std::int64_t{w} * h < (std::int64_t{1} << 18));
    if (dither) {
        Dither([&](int y, std::uint8_t* out) { src.Row(y, out); }, to, 4,
               [&](const std::uint8_t* p, TColour& got) {
                   const int i = nearest.Of(p);
                   got = palette[std::size_t(i)];
                   return i;
               });
        return;
    }
    WorkExpect(h);
    ForEachRowStrip(h, PiecesFor(std::int64_t{w} * h * 4, h), [&](int a, int b) {
        std::vector<std::uint8_t> row(std::size_t(w) * 4);
        for (int y = a; y < b; ++y) {
            src.Row(y, row.data());
            std::uint8_t* out = to.Row(y);
            for (int x = 0; x < w; ++x)
                out[x] = std::uint8_t(nearest.Of(&row[std::size_t(x) * 4]));
        }
    });
}

void ReduceColoursPicture(TBitmap& picture, int colours, bool dither) {
    InPlace(picture,
            [&](const TBitmap& s, TBitmap& r) { ReduceColoursPicture(s, r, colours, dither); });
}

namespace {

// N or N:dither.
TOperationArgs ParseReduceColours(const TOperationOption& option, const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string count = text.substr(0, colon);
    bool dither = false;
    if (colon != std::string::npos) {
        if (text.substr(colon + 1) != "dither")
            throw TOptionError{std::string(option.Flag) + " takes N or N:dither, not " + text};
        dither = true;
    }
    const int n = ParseWholeNumber(option.Flag, count, 2, 256);
    if (n != 2 && n != 16 && n != 256)
        throw TOptionError{std::string(option.Flag) + " takes 2, 16 or 256 colours, not " + count};
    return {{n, dither ? 1 : 0}};
}

// The result itself takes the place of the picture on view; the command puts the view's own
// picture back.
void PreviewReduced(const TBitmap& committed, TBitmap& preview, const TOperationArgs& a) {
    TBitmap reduced;
    ReduceColoursPicture(committed, reduced, a[0], a[1] != 0);
    preview.TakeFrom(reduced);
}

} // namespace

extern const TOperation Operation_reducecolours;
const TOperation Operation_reducecolours{
    .Name = "reduce-colours",
    .Menu = "ImageProcessing1",
    .Action = "ReduceColours1",
    .Caption = "Reduce Colours...",
    .WorkLabel = "Reduce Colours",
    .Shortcut = "Ctrl+Shift+P",
    .Dialog = "reduce-colours",
    .Defaults = {{256, 1}},
    .Options = {{.Flag = "--reduce-colours",
                 .ValueName = "N[:dither]",
                 .Help =
                     "a palette of at most N colours chosen for the picture (N 2, 16 or 256; 2: "
                     "black and white), with Floyd-Steinberg dithering after :dither",
                 .Parse = ParseReduceColours}},
    .ApplyInPlace = [](TBitmap& p,
                       const TOperationArgs& a) { ReduceColoursPicture(p, a[0], a[1] != 0); },
    .Apply = [](const TBitmap& s, TBitmap& r, const TOperationArgs& a,
                int) { ReduceColoursPicture(s, r, a[0], a[1] != 0); },
    .Changes = nullptr,
    .Preview = PreviewReduced,
};
