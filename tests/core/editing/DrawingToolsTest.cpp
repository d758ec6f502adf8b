// The freehand tools, the fill bucket, the colour picker and the filled shapes, against
// oracles of their pixels: a stroke is the union of its pieces, a fill the connected component
// of the clicked pixel, a filled figure its outline with exactly the pixels inside it filled.

#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "bitmap/FloodFill.h"
#include "bitmap/PixelConversion.h"
#include "bitmap/TCanvas.h"
#include "bitmap/ThinPen.h"
#include "editing/EditorState.h"
#include "editing/Tools.h"

namespace {

// Compares only the bytes that hold pixels, so row padding may differ: a pf24bit row 47 wide
// compares 141 bytes. Size and format are checked first because n and the row count come from a
// alone. Palettes are not compared, so two pf8bit pictures are equal here when their indices are.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const std::size_t n = std::size_t(a.Width()) * BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), n) != 0)
            return false;
    return true;
}

// A picture of few colours in blobs, so that regions have ragged edges, holes and corners.
void Blobs(TBitmap& b, int w, int h, TPixelFormat pf, int colours, unsigned seed) {
    b.Allocate(w, h, pf);
    // A fixed seed makes the picture repeatable from run to run, so a failure reported with its
    // seed can be reproduced.
    std::mt19937 rng(seed);
    std::vector<TPaletteEntry> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back(0xFF000000u | (rng() & 0xFFFFFF));
    // The duplicate of colour 0 goes in last: 16 colours give 17 entries, with index 16 repeating
    // index 0. Indices are stored in a byte, so colours must stay at 255 or below.
    if (pf == pf8bit) {
        std::vector<TPaletteEntry> p = palette;
        p.resize(std::max<std::size_t>(p.size(), 2), 0xFF000000u);
        p.push_back(palette[0]); // a second entry of the same colour
        b.SetPalette(p);
    }
    // Row by row, the pixel (x, y) is at y * w + x. The smoothing starts at row 1 and column 1
    // because it copies from column x - 1 of the same row or the one above. Its last term is
    // multiplied by 0, yet its rng() call still advances the generator, so dropping it would
    // change the pictures.
    std::vector<int> cell(std::size_t(w) * h);
    for (auto& c : cell)
        c = int(rng() % unsigned(colours));
    // Smooth a little, so neighbours often share their colour.
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 1; y < h; ++y)
            for (int x = 1; x < w; ++x)
                if (rng() % 3)
                    cell[std::size_t(y) * w + x] =
                        cell[std::size_t(y - 1 + (rng() & 1)) * w + x - 1 + (rng() & 1) * 0];
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int k = cell[std::size_t(y) * w + x];
            const TPaletteEntry c = palette[std::size_t(k)];
            switch (pf) {
            case pf8bit:
                // Every tenth pixel of colour 0 takes the duplicate entry.
                row[x] = std::uint8_t(k == 0 && (x + y) % 10 == 0 ? b.Palette().size() - 1 : k);
                break;
            case pf24bit:
                // Bytes go in as blue, green, red, the low byte of the entry first: 0xFF123456 is
                // stored as 56, 34, 12.
                row[3 * x] = c & 0xFF;
                row[3 * x + 1] = (c >> 8) & 0xFF;
                row[3 * x + 2] = (c >> 16) & 0xFF;
                break;
            case pf32bit:
                row[4 * x] = c & 0xFF;
                row[4 * x + 1] = (c >> 8) & 0xFF;
                row[4 * x + 2] = (c >> 16) & 0xFF;
                // Alpha depends on the colour's number, so regions differ in alpha as well: four
                // colours get 0, 60, 120 and 180. With six, the last is 300, which wraps to 44 and
                // is still distinct.
                row[4 * x + 3] = std::uint8_t(k * 60);
                break;
            }
        }
    }
}

// The channels a fill compares: the palette colour of a pf8bit pixel, B, G, R (and A) else.
std::array<int, 4> Channels(const TBitmap& b, int x, int y) {
    // Going through the palette makes the duplicate entry equal to entry 0, so a region may run
    // across both indices. The fourth channel is a constant 0 and never tells two pixels apart.
    if (b.PixelFormat() == pf8bit) {
        const TPaletteEntry c = b.PixelColor(x, y);
        return {int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF), 0};
    }
    const std::uint8_t* p = b.ScanLine(y) + x * BytesPerPixel(b.PixelFormat());
    return {p[0], p[1], p[2], b.PixelFormat() == pf32bit ? p[3] : 0};
}

// The connected component of (x0, y0) by a breadth-first walk over single pixels.
std::vector<std::uint8_t> ComponentOracle(const TBitmap& b, int x0, int y0, int tolerance,
                                          bool eight) {
    // The start must lie inside the picture, as it is not checked. The result holds one byte per
    // pixel, row by row, 1 for pixels in the component.
    const int w = b.Width(), h = b.Height();
    std::vector<std::uint8_t> in(std::size_t(w) * h, 0);
    const auto seed = Channels(b, x0, y0);
    // Each channel is compared with the starting pixel, not with the neighbour the walk came from,
    // so the tolerance can't add up along a gradient. With tolerance 40, a start channel of 100
    // accepts 60 to 140.
    auto matches = [&](int x, int y) {
        const auto c = Channels(b, x, y);
        for (int i = 0; i < 4; ++i)
            if (std::abs(c[i] - seed[i]) > tolerance)
                return false;
        return true;
    };
    std::deque<std::pair<int, int>> queue{{x0, y0}};
    // Pixels are marked when they are queued, not when they are taken out. That way each enters
    // the queue once and the walk ends.
    in[std::size_t(y0) * w + x0] = 1;
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Skips the pixel itself and, unless eight is set, the four diagonal steps, which
                // leaves the neighbours left, right, above and below.
                if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0))
                    continue;
                const int nx = x + dx, ny = y + dy;
                // The range tests come first, so the short circuit keeps the index and matches()
                // from reading outside the picture.
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || in[std::size_t(ny) * w + nx] ||
                    !matches(nx, ny))
                    continue;
                in[std::size_t(ny) * w + nx] = 1;
                queue.emplace_back(nx, ny);
            }
    }
    return in;
}

struct FillCase {
    // Ends the name of the generated test, so it must be unique within the suite.
    const char* name;
    TPixelFormat format;
    int colours; // 2 as a 1-bit picture opens, 16 as a 4-bit one, 256 for a full palette
    bool grey;   // the identity grey palette
};

// Adds nothing of its own; it hands each FillCase to the test through GetParam().
class FloodFillOracle : public ::testing::TestWithParam<FillCase> {};

TEST_P(FloodFillOracle, FillsExactlyTheConnectedComponent) {
    const FillCase& fc = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        TBitmap picture;
        Blobs(picture, 47, 33, fc.format, fc.colours, seed);
        // Seven colours plus the duplicate give indices 0 to 7. Times 37 they become 0, 37, 74 and
        // so on up to 222, while 7 gives 259 and wraps to 3. As the palette is the identity, these
        // are also the grey levels: tolerance 40 joins neighbouring levels, and tolerance 1 joins
        // none of them.
        if (fc.grey) {
            picture.SetPalette(GreyPalette());
            for (int y = 0; y < picture.Height(); ++y)
                for (int x = 0; x < picture.Width(); ++x)
                    picture.ScanLine(y)[x] = std::uint8_t(picture.ScanLine(y)[x] * 37);
        }
        // Tolerance 0 asks for equal channels and 255 accepts every pixel, so the last fills the
        // whole picture. The starting points include the corners (0, 0) and (46, 32) of the 47 by
        // 33 picture, where the walk meets its edges.
        for (int tolerance : {0, 1, 40, 255})
            for (bool eight : {false, true})
                for (auto [x, y] : {std::pair{0, 0}, {23, 16}, {46, 32}, {5, 30}}) {
                    const auto oracle = ComponentOracle(picture, x, y, tolerance, eight);
                    const TFillRegion region = FillRegion(picture, x, y, {tolerance, eight});
                    // The vectors are compared whole, so Inside must use the oracle's layout: one
                    // byte per pixel, row by row, 0 or 1, without padding.
                    ASSERT_EQ(region.Inside, oracle)
                        << "seed " << seed << " tolerance " << tolerance << " eight " << eight
                        << " at " << x << "," << y;
                    // Filling writes the value there and nowhere else.
                    TBitmap filled;
                    // The fill goes into a copy, since the untouched picture is needed for
                    // comparison and for the next round.
                    filled.Assign(picture);
                    const PixelValue v = ValueFor(filled, pmCopy, 0x123456);
                    FloodFill(filled, x, y, v, {tolerance, eight});
                    const int bpp = BytesPerPixel(fc.format);
                    for (int j = 0; j < picture.Height(); ++j)
                        for (int i = 0; i < picture.Width(); ++i) {
                            const std::uint8_t* got = filled.ScanLine(j) + i * bpp;
                            const std::uint8_t* was = picture.ScanLine(j) + i * bpp;
                            const bool in = oracle[std::size_t(j) * picture.Width() + i];
                            // Raw bytes are compared, not colours, so a pf8bit pixel outside the
                            // region must keep its very index, and a pf32bit one its alpha.
                            ASSERT_EQ(std::memcmp(got, in ? v.bytes : was, std::size_t(bpp)), 0)
                                << i << "," << j;
                        }
                }
    }
}

// The palette case stops at 200 colours, which leaves room for the duplicate entry at index 200.
// The grey case uses 7 because its indices are spread by 37 in the test.
INSTANTIATE_TEST_SUITE_P(
    Formats, FloodFillOracle,
    ::testing::Values(FillCase{"OneBit", pf8bit, 2, false}, FillCase{"FourBit", pf8bit, 16, false},
                      FillCase{"Palette", pf8bit, 200, false}, FillCase{"Grey", pf8bit, 7, true},
                      FillCase{"Rgb", pf24bit, 5, false}, FillCase{"Alpha", pf32bit, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FloodFill, OutsideThePictureFillsNothingAndAFillOfItsOwnColourEnds) {
    TBitmap b;
    b.Allocate(9, 7, pf24bit);
    // Valid columns are 0 to 8, so -1 and 9 are the nearest misses on either side.
    EXPECT_TRUE(FillRegion(b, -1, 0, {}).Bounds.IsEmpty());
    EXPECT_TRUE(FillRegion(b, 9, 0, {}).Bounds.IsEmpty());
    // Black onto black, and with every colour matching.
    const TRect r = FloodFill(b, 4, 3, ValueFor(b, pmCopy, 0), {255, true});
    // With tolerance 255 the filled pixels still match the start, so a fill that judged progress
    // by colour alone would never end. The bounds must span the whole picture.
    EXPECT_EQ(r.Width(), 9);
    EXPECT_EQ(r.Height(), 7);
}

struct Picture {
    TBitmap working;
    EditorState editor;
    // Refers to the two members above, so it must be declared after them, and it goes on pointing
    // at this object's members.
    TToolContext context{working, editor};
    explicit Picture(TPixelFormat pf = pf24bit, int w = 60, int h = 40) {
        working.Allocate(w, h, pf);
        if (pf == pf8bit)
            working.SetPalette(GreyPalette());
        TCanvas& c = working.Canvas();
        c.Brush.Color = 0x808080;
        c.FillRect(TRect{0, 0, w, h});
        // Sets the backup to the grey picture, which is the state that cancelling and undoing are
        // checked against.
        Commit(working, editor.BackupBitmap);
        // The editor's colours have red in the low byte, PixelColor has blue there. This pen
        // therefore reads back as 0xFF0000, while the green fill and the grey ground look the same
        // both ways.
        editor.PenColor = 0x0000FF;
        editor.FillColor = 0x00FF00;
    }
    // The first point is pressed, the last released and those between are moves, so two points
    // make no move at all. The list must not be empty. Writing i + 1 < size() avoids the wrap that
    // size() - 1 would give on an empty list.
    void Stroke(TTool tool, const std::vector<std::pair<int, int>>& points) {
        editor.Tool = tool;
        ToolPress(context, points.front().first, points.front().second);
        for (std::size_t i = 1; i + 1 < points.size(); ++i)
            ToolMove(context, points[i].first, points[i].second);
        ToolRelease(context, points.back().first, points.back().second);
    }
};

// The way leaves the picture at (-5, 38) and repeats (50, 2), so strokes are tested for clipping
// and for a piece of no length.
const std::vector<std::pair<int, int>> Way{{3, 4},  {20, 9}, {21, 30}, {-5, 38},
                                           {50, 2}, {50, 2}, {58, 39}};

TEST(Pencil, StrokeIsTheUnionOfOnePixelSegmentsWhateverThePen) {
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        Picture p(pf);
        // Both settings would change the stroke if the pencil obeyed them; the oracle is thin and
        // solid.
        p.editor.PenWidth = 8;
        p.editor.PenStyle = psDash;
        TBitmap oracle;
        oracle.Assign(p.working);
        const PixelValue v = ValueFor(oracle, pmCopy, p.editor.PenColor);
        // Seven points make six pieces, each from point i to point i + 1.
        for (std::size_t i = 0; i + 1 < Way.size(); ++i)
            ThinLine(oracle, v, psSolid, Way[i].first, Way[i].second, Way[i + 1].first,
                     Way[i + 1].second);
        p.Stroke(ToolPencil, Way);
        EXPECT_TRUE(SamePixels(p.working, oracle)) << int(pf);
        EXPECT_TRUE(SamePixels(p.editor.BackupBitmap, oracle)) << "committed";
        // One step of undo for the whole stroke.
        ASSERT_TRUE(UndoEdit(p.working, p.editor));
        EXPECT_FALSE(p.editor.History.CanUndo());
        // (20, 9) is a point of the way and so was drawn on; grey there shows that the undo
        // brought the old pixels back.
        EXPECT_EQ(p.working.PixelColor(20, 9) & 0xFFFFFF, 0x808080u);
    }
}

TEST(Brush, StrokeIsTheLineToolsWidePenPieceByPiece) {
    Picture p;
    p.editor.PenWidth = 6;
    p.editor.PenStyle = psDot; // the brush is solid whatever the style
    TBitmap oracle;
    oracle.Assign(p.working);
    TCanvas& c = oracle.Canvas();
    c.Pen.Width = 6;
    c.Pen.Color = p.editor.PenColor;
    // Each piece starts with its own MoveTo, so the oracle is a union of separate wide lines, not
    // one joined path.
    for (std::size_t i = 0; i + 1 < Way.size(); ++i) {
        c.MoveTo(Way[i].first, Way[i].second);
        c.LineTo(Way[i + 1].first, Way[i + 1].second);
    }
    p.Stroke(ToolBrush, Way);
    EXPECT_TRUE(SamePixels(p.working, oracle));
    // A press alone leaves a round dot of the pen's width.
    Picture dot;
    dot.editor.PenWidth = 8;
    dot.Stroke(ToolBrush, {{30, 20}, {30, 20}});
    int across = 0;
    // Row 20 passes through the dot's centre, where it is widest, and columns 20 to 39 leave room
    // on both sides, so a wider dot would be noticed.
    for (int x = 20; x < 40; ++x)
        across += (dot.working.PixelColor(x, 20) & 0xFFFFFF) == 0xFF0000u;
    EXPECT_EQ(across, 8);
    // This pixel is 4 left of and 4 above the centre, about 5.7 away and so beyond the radius of
    // 4. A square tip reaching from column 26 and row 16 would have covered it.
    EXPECT_EQ(dot.working.PixelColor(26, 16) & 0xFFFFFF, 0x808080u) << "a round tip";
}

TEST(Eraser, SquareTipInTheFillColourOrTransparent) {
    Picture p;
    p.editor.PenWidth = 0; // at least 3
    p.Stroke(ToolEraser, {{10, 10}, {10, 10}});
    // The tip should cover 9 to 11 both ways. Looking at 7 to 13 also checks a ring two pixels
    // wide around it, so a larger tip fails.
    for (int y = 7; y <= 13; ++y)
        for (int x = 7; x <= 13; ++x) {
            const bool in = std::abs(x - 10) <= 1 && std::abs(y - 10) <= 1;
            EXPECT_EQ(p.working.PixelColor(x, y) & 0xFFFFFF, in ? 0x00FF00u : 0x808080u)
                << x << "," << y;
        }
    // A horizontal sweep of a 6-pixel square: rows 7..12 (three above, two below? the extra
    // pixel goes after the centre), columns 7..32.
    Picture wide;
    wide.editor.PenWidth = 6;
    wide.Stroke(ToolEraser, {{10, 10}, {30, 10}});
    int rows = 0, cols = 0;
    for (int y = 0; y < 40; ++y)
        rows += (wide.working.PixelColor(20, y) & 0xFFFFFF) == 0x00FF00u;
    for (int x = 0; x < 60; ++x)
        cols += (wide.working.PixelColor(x, 10) & 0xFFFFFF) == 0x00FF00u;
    EXPECT_EQ(rows, 6);
    // The centre travels 20 columns, from 10 to 30, and the tip adds its own 6: 20 + 6 = 26.
    EXPECT_EQ(cols, 26);
    // On a picture with alpha the pixels become transparent.
    Picture alpha(pf32bit);
    alpha.Stroke(ToolEraser, {{5, 5}, {5, 5}});
    EXPECT_EQ(alpha.working.PixelColor(5, 5) >> 24, 0u);
    // Three pixels to the side the alpha is still full, so erasing stays local.
    EXPECT_EQ(alpha.working.PixelColor(8, 5) >> 24, 0xFFu);
    TStorage opaque;
    // With this set, a pf32bit picture has no use for transparency, and the eraser paints the fill
    // colour as it does on pf24bit.
    opaque.NoAlpha = true;
    Picture noAlpha(pf32bit);
    noAlpha.working.SetStorage(opaque);
    noAlpha.Stroke(ToolEraser, {{5, 5}, {5, 5}});
    EXPECT_EQ(noAlpha.working.PixelColor(5, 5) & 0xFFFFFF, 0x00FF00u);
}

TEST(FillTool, FillsTheClickedRegionAsOneEditAndCancelLeavesThePicture) {
    Picture p;
    TCanvas& c = p.working.Canvas();
    c.Pen.Color = 0;
    // A clear brush leaves the inside of the rectangle grey, so the fill has a closed region to
    // find.
    c.Brush.Style = bsClear;
    c.Rectangle(10, 10, 30, 25);
    // Gives the rectangle its own step in the history. The undo below then takes back the fill
    // alone.
    CommitEdit(p.working, p.editor);
    p.Stroke(ToolFill, {{15, 15}, {15, 15}});
    EXPECT_EQ(p.working.PixelColor(15, 15) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(p.working.PixelColor(28, 23) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(p.working.PixelColor(10, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(p.working.PixelColor(5, 5) & 0xFFFFFF, 0x808080u);
    ASSERT_TRUE(UndoEdit(p.working, p.editor));
    EXPECT_EQ(p.working.PixelColor(15, 15) & 0xFFFFFF, 0x808080u);
    // Pressed, then cancelled before the release.
    p.editor.Tool = ToolFill;
    ToolPress(p.context, 15, 15);
    ToolCancel(p.context);
    EXPECT_TRUE(SamePixels(p.working, p.editor.BackupBitmap));
    EXPECT_EQ(p.working.PixelColor(15, 15) & 0xFFFFFF, 0x808080u);
}

TEST(ColourPicker, EveryFormatsPixelBecomesThePenColourAndDrawsBackTheSame) {
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap picture;
        Blobs(picture, 20, 10, pf, 6, 7);
        EditorState e;
        Commit(picture, e.BackupBitmap);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                e.Tool = ToolColourPicker;
                e.PreviousTool = ToolBrush;
                for (bool secondary : {false, true}) {
                    TToolContext c{picture, e, secondary};
                    ToolPress(c, x, y);
                    ToolRelease(c, x, y);
                    // The release has switched to PreviousTool, so the picker must be selected
                    // again before the second press.
                    e.Tool = ToolColourPicker;
                }
                // One press was made with each value of secondary, so the two colours agree only
                // if both were set from the same pixel.
                EXPECT_EQ(e.PenColor, e.FillColor);
                const TPaletteEntry want = picture.PixelColor(x, y) & 0xFFFFFF;
                TBitmap one;
                one.Allocate(1, 1, pf);
                // The single pixel gets the same palette, so the picked colour is looked up among
                // the same entries. Colours are compared afterwards, not indices, since a
                // duplicate entry may come back as its twin.
                one.SetPalette(picture.Palette());
                FillSpan(one.ScanLine(0), 0, 1, ValueFor(one, pmCopy, e.PenColor));
                ASSERT_EQ(one.PixelColor(0, 0) & 0xFFFFFF, want) << int(pf) << " " << x << "," << y;
            }
        EXPECT_EQ(e.History.CanUndo(), false) << "picking is no edit";
    }
    // The release hands back to the tool used before.
    Picture p;
    p.editor.Tool = ToolColourPicker;
    p.editor.PreviousTool = ToolPencil;
    ToolPress(p.context, 1, 1);
    ToolRelease(p.context, 1, 1);
    EXPECT_EQ(p.editor.Tool, ToolPencil);
    EXPECT_EQ(p.editor.PenColor, 0x808080u);
}

// The pixels of a figure's outline that an outside walk cannot pass, and those it cannot
// reach: the inside.
std::vector<std::uint8_t> InsideOf(const TBitmap& outlineOnly, const TBitmap& before) {
    const int w = outlineOnly.Width(), h = outlineOnly.Height();
    TBitmap walls;
    // Outline pixels turn white and the rest must read 0, so the walk below sees two colours
    // whatever the figure was drawn in.
    walls.Allocate(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (outlineOnly.PixelColor(x, y) != before.PixelColor(x, y))
                std::memset(walls.ScanLine(y) + 3 * x, 0xFF, 3);
    // The walk starts at (0, 0), so that corner must lie outside the figure and off its outline.
    // It takes no diagonal steps, which keeps it from slipping through a one-pixel outline where
    // pixels touch only at corners.
    const auto outside = ComponentOracle(walls, 0, 0, 0, false);
    std::vector<std::uint8_t> inside(outside.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            inside[std::size_t(y) * w + x] =
                !outside[std::size_t(y) * w + x] && walls.ScanLine(y)[3 * x] == 0;
    return inside;
}

struct FigureCase {
    TTool tool;
    int penWidth;
    // Press point and release point, in either order: a case may drag from the lower right to the
    // upper left.
    int x0, y0, x1, y1;
};

class FilledShape : public ::testing::TestWithParam<FigureCase> {};

TEST_P(FilledShape, FillCoversExactlyThePixelsInsideTheOutline) {
    const FigureCase& f = GetParam();
    // Only the fill style differs between the three pictures, so their differences come from the
    // filling.
    auto draw = [&](TFillStyle style, Picture& p) {
        p.editor.PenWidth = f.penWidth;
        p.editor.FillStyle = style;
        p.Stroke(f.tool, {{f.x0, f.y0}, {f.x1, f.y1}});
    };
    Picture outline, both, only;
    draw(FillOutline, outline);
    draw(FillOutlineAndInside, both);
    draw(FillOnly, only);
    TBitmap before;
    // A fresh Picture supplies the plain grey ground. It is gone at the end of this statement, so
    // only what Assign took over remains.
    before.Assign(Picture().working);
    const auto inside = InsideOf(outline.working, before);
    int insideCount = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const TPaletteEntry o = outline.working.PixelColor(x, y) & 0xFFFFFF;
            const bool in = inside[std::size_t(y) * 60 + x];
            insideCount += in;
            const TPaletteEntry wantBoth = in ? 0x00FF00u : o;
            ASSERT_EQ(both.working.PixelColor(x, y) & 0xFFFFFF, wantBoth) << x << "," << y;
            // FillOnly has no pen outline, yet it covers the outline's pixels too, in the fill
            // colour. A figure therefore keeps its extent whatever the style.
            const bool covered = in || o != 0x808080u;
            ASSERT_EQ(only.working.PixelColor(x, y) & 0xFFFFFF, covered ? 0x00FF00u : 0x808080u)
                << x << "," << y;
        }
    // Guards against a case whose outline leaves no inside, where the comparisons above would say
    // nothing about filling.
    EXPECT_GT(insideCount, 0);
}

// The second rectangle is dragged backwards with a wide pen. The second ellipse spans only 7 by 3
// pixels, so little inside is left and an error of one pixel shows.
INSTANTIATE_TEST_SUITE_P(Figures, FilledShape,
                         ::testing::Values(FigureCase{ToolRectangle, 1, 5, 5, 40, 30},
                                           FigureCase{ToolRectangle, 6, 38, 33, 8, 4},
                                           FigureCase{ToolEllipse, 1, 5, 5, 40, 30},
                                           FigureCase{ToolEllipse, 1, 10, 10, 17, 13},
                                           FigureCase{ToolEllipse, 4, 3, 2, 55, 37},
                                           FigureCase{ToolEllipse, 8, 20, 5, 44, 36}));

// Clicks at the vertices; the figure stays as marks until Enter finishes it as one edit.
TEST(PolylineTool, ClicksAddVerticesEnterFinishesBackspaceAndEscapeTakeBack) {
    const std::vector<std::pair<int, int>> v{{5, 5}, {40, 8}, {30, 35}, {8, 30}};
    for (TTool tool : {ToolPolyline, ToolPolygon}) {
        for (int width : {1, 5}) {
            Picture p;
            p.editor.PenWidth = width;
            p.editor.Tool = tool;
            TBitmap oracle;
            oracle.Assign(p.working);
            TCanvas& c = oracle.Canvas();
            c.Pen.Width = width;
            c.Pen.Color = p.editor.PenColor;
            c.MoveTo(v[0].first, v[0].second);
            for (std::size_t i = 1; i < v.size(); ++i)
                c.LineTo(v[i].first, v[i].second);
            // The polygon adds the closing edge from the last vertex back to the first; the
            // polyline stays open.
            if (tool == ToolPolygon)
                c.LineTo(v[0].first, v[0].second);
            // A stray vertex first, taken back by Backspace.
            for (auto [x, y] : v) {
                ToolPress(p.context, x, y);
                ToolRelease(p.context, x, y);
            }
            ToolPress(p.context, 50, 38);
            ToolRelease(p.context, 50, 38);
            EXPECT_TRUE(ToolKey(p.context, TToolKey::Backspace));
            EXPECT_FALSE(p.editor.History.CanUndo()) << "no edit before the figure ends";
            // (40, 8) is a clicked vertex, so a backup still grey there shows that the marks went
            // into the working picture alone.
            EXPECT_EQ(p.editor.BackupBitmap.PixelColor(40, 8) & 0xFFFFFF, 0x808080u);
            EXPECT_TRUE(ToolKey(p.context, TToolKey::Enter));
            EXPECT_TRUE(SamePixels(p.working, oracle)) << int(tool) << " width " << width;
            EXPECT_TRUE(SamePixels(p.editor.BackupBitmap, oracle));
            EXPECT_TRUE(p.editor.Vertices.empty());
            ASSERT_TRUE(UndoEdit(p.working, p.editor));
            EXPECT_FALSE(p.editor.History.CanUndo());
            // Escape drops a figure in progress.
            ToolPress(p.context, 3, 3);
            ToolRelease(p.context, 3, 3);
            ToolPress(p.context, 20, 20);
            ToolRelease(p.context, 20, 20);
            EXPECT_TRUE(ToolKey(p.context, TToolKey::Escape));
            EXPECT_TRUE(SamePixels(p.working, p.editor.BackupBitmap));
            EXPECT_TRUE(p.editor.Vertices.empty());
            // With no vertices the key is reported as not handled.
            EXPECT_FALSE(ToolKey(p.context, TToolKey::Enter)) << "nothing to finish";
        }
    }
}

TEST(PolygonTool, FillStyleFillsExactlyWhatTheOutlineEncloses) {
    // The vertex (20, 20) cuts deep into the right side, so filling the bounding box or the convex
    // hull would fail.
    const std::vector<std::pair<int, int>> v{{5, 5}, {50, 10}, {20, 20}, {45, 35}, {6, 33}};
    auto draw = [&](TFillStyle style, int width) {
        // Held on the heap because context refers to its neighbours in the same object: moving a
        // Picture out of the lambda would leave it pointing at the old one.
        auto p = std::make_unique<Picture>();
        p->editor.FillStyle = style;
        p->editor.PenWidth = width;
        p->editor.Tool = ToolPolygon;
        for (auto [x, y] : v) {
            ToolPress(p->context, x, y);
            ToolRelease(p->context, x, y);
        }
        // Ends the figure directly, without going through the Enter key.
        ToolFinish(p->context);
        return p;
    };
    for (int width : {1, 4}) {
        auto outline = draw(FillOutline, width), both = draw(FillOutlineAndInside, width);
        TBitmap before;
        before.Assign(Picture().working);
        const auto inside = InsideOf(outline->working, before);
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                // Inside pixels must take the fill colour and all others must equal the outline
                // picture, so the filling may not eat into the pen's line at either width.
                const bool in = inside[std::size_t(y) * 60 + x];
                n += in;
                ASSERT_EQ(both->working.PixelColor(x, y) & 0xFFFFFF,
                          in ? 0x00FF00u : outline->working.PixelColor(x, y) & 0xFFFFFF)
                    << x << "," << y;
            }
        // A fill test over a nearly empty inside would prove little, so a good number of enclosed
        // pixels is required.
        EXPECT_GT(n, 100);
    }
}

} // namespace
