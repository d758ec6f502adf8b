/*
 * Checks which pixels the canvas touches and which values it writes, for pen modes, outlines,
 * fills, clipping, line styles and palette pictures. The format tests run once for each of pf8bit,
 * pf24bit and pf32bit. They usually start from a one-colour picture whose row padding holds a
 * sentinel, draw on it, and then compare the set of changed pixels with an expected set or look
 * for damage in the padding. The palette tests read row bytes directly, because there a byte is an
 * index and not a colour.
 */
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "bitmap/TBitmap.h"
#include "bitmap/TCanvas.h"
#include "support/FormsFixture.h"

namespace {

using Cells = std::set<std::pair<int, int>>;

// The pixels whose colour differs from the background colour bg.
Cells Changed(const TBitmap& b, TPaletteEntry bg) {
    // The masks drop the top byte, so only red, green and blue decide whether a pixel has changed.
    // Being a set, the result can be compared whole with an expected shape.
    Cells out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if ((b.PixelColor(x, y) & 0xFFFFFF) != (bg & 0xFFFFFF))
                out.insert({x, y});
    return out;
}

// A picture of one colour, with a sentinel in every row's padding bytes.
void Blank(TBitmap& b, int w, int h, TPixelFormat pf, std::uint8_t value) {
    b.Allocate(w, h, pf);
    if (pf == pf8bit)
        b.SetPalette(GreyPalette());
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        std::fill_n(row, w * BytesPerPixel(pf), value);
        // Only bytes past the last pixel get the sentinel. A pf8bit row of 5 pixels has a stride
        // of 8 and so three such bytes; a pf32bit row has none, and PaddingIntact then has nothing
        // to check.
        std::fill(row + w * BytesPerPixel(pf), row + b.Stride(), 0xA5);
    }
}

bool PaddingIntact(const TBitmap& b) {
    for (int y = 0; y < b.Height(); ++y)
        for (std::int64_t i = std::int64_t{b.Width()} * BytesPerPixel(b.PixelFormat());
             i < b.Stride(); ++i)
            if (b.ScanLine(y)[i] != 0xA5)
                return false;
    return true;
}

class CanvasFormats : public ::testing::TestWithParam<TPixelFormat> {};

} // namespace

TEST_P(CanvasFormats, PenModesBlackAndWhiteClearOrSetEveryBit) {
    for (TPenMode mode : {pmBlack, pmWhite}) {
        TBitmap b;
        Blank(b, 9, 7, GetParam(), 0x5A);
        TCanvas& c = b.Canvas();
        c.Pen.Mode = mode;
        c.Pen.Color = 0x123456; // ignored by these modes
        c.MoveTo(0, 3);
        c.LineTo(8, 3);
        const std::uint8_t want = mode == pmBlack ? 0x00 : 0xFF;
        const int bpp = BytesPerPixel(GetParam());
        // Raw bytes are compared, so the fourth byte of a pf32bit pixel has to be cleared or set
        // as well. Column 8, the end point given to LineTo, is left unchecked.
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < bpp; ++k)
                EXPECT_EQ(b.ScanLine(3)[x * bpp + k], want) << "mode " << mode << " x " << x;
        EXPECT_EQ(b.ScanLine(2)[0], 0x5A);
        EXPECT_TRUE(PaddingIntact(b));
    }
}

TEST_P(CanvasFormats, RectangleWithOnePixelPenCoversColumnsX1ToX2MinusOne) {
    // Corners given in all four orders draw the same outline.
    const int corners[4][4] = {{2, 3, 8, 7}, {8, 7, 2, 3}, {2, 7, 8, 3}, {8, 3, 2, 7}};
    Cells expected;
    // The larger corner is exclusive: x from 2 to 8 covers columns 2 to 7, and y from 3 to 7
    // covers rows 3 to 6.
    for (int x = 2; x <= 7; ++x) {
        expected.insert({x, 3});
        expected.insert({x, 6});
    }
    for (int y = 3; y <= 6; ++y) {
        expected.insert({2, y});
        expected.insert({7, y});
    }
    for (const auto& k : corners) {
        TBitmap b;
        Blank(b, 12, 10, GetParam(), 0xFF);
        TCanvas& c = b.Canvas();
        c.Pen.Mode = pmCopy;
        c.Pen.Color = clBlack;
        c.Pen.Width = 1;
        c.Brush.Style = bsClear;
        c.Rectangle(k[0], k[1], k[2], k[3]);
        EXPECT_EQ(Changed(b, 0xFFFFFF), expected)
            << k[0] << "," << k[1] << " " << k[2] << "," << k[3];
        EXPECT_TRUE(PaddingIntact(b));
    }
}

TEST_P(CanvasFormats, SolidBrushFillsTheInside) {
    TBitmap b;
    Blank(b, 12, 10, GetParam(), 0x00);
    TCanvas& c = b.Canvas();
    c.Pen.Mode = pmWhite;
    c.Pen.Width = 1;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clWhite;
    // The corners are given in reverse. Pen and brush are both white, so outline and inside
    // together form one block of columns 2 to 8 and rows 3 to 7, 35 pixels.
    c.Rectangle(9, 8, 2, 3);
    Cells expected;
    for (int y = 3; y < 8; ++y)
        for (int x = 2; x < 9; ++x)
            expected.insert({x, y});
    EXPECT_EQ(Changed(b, 0x000000), expected);
}

TEST_P(CanvasFormats, DrawingBeyondTheEdgesIsClipped) {
    TBitmap b;
    Blank(b, 5, 4, GetParam(), 0x80);
    TCanvas& c = b.Canvas();
    c.Pen.Mode = pmBlack;
    c.Pen.Width = 8;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clWhite;
    // All shapes reach far outside the 5 x 4 picture, and the line's ends do not even fit in 16
    // bits. A write running past the end of a row would hit the sentinel bytes checked below.
    c.Rectangle(-100, -50, 300, 200);
    c.Ellipse(-1000, -1000, 1000, 1000);
    c.MoveTo(-70000, -5);
    c.LineTo(70000, 3);
    c.Pen.Width = 1;
    c.Pen.Style = psDash;
    c.MoveTo(-20, 2);
    c.LineTo(40, 2);
    EXPECT_TRUE(PaddingIntact(b));
    // Rows above and below the bitmap do not exist; the rows that do were written inside.
    EXPECT_EQ(b.ScanLine(-1), nullptr);
}

TEST_P(CanvasFormats, WidePenDrawsSolidWhateverTheStyle) {
    TBitmap solid, dashed;
    for (TBitmap* b : {&solid, &dashed}) {
        Blank(*b, 60, 20, GetParam(), 0xFF);
        TCanvas& c = b->Canvas();
        c.Pen.Mode = pmCopy;
        c.Pen.Color = clBlack;
        c.Pen.Width = 4;
        // The style is the only difference between the two pictures, so equal results show that a
        // pen 4 wide ignores psDash.
        c.Pen.Style = b == &dashed ? psDash : psSolid;
        c.MoveTo(2, 10);
        c.LineTo(57, 10);
    }
    EXPECT_TRUE(SameBitmap(solid, dashed));
    // Every column along the line is covered: no gaps.
    Cells cells = Changed(solid, 0xFFFFFF);
    for (int x = 2; x <= 57; ++x)
        EXPECT_TRUE(cells.count({x, 10})) << x;
}

TEST_P(CanvasFormats, DashedOnePixelLineHasGaps) {
    TBitmap b;
    Blank(b, 100, 5, GetParam(), 0xFF);
    TCanvas& c = b.Canvas();
    c.Pen.Mode = pmCopy;
    c.Pen.Width = 1;
    c.Pen.Style = psDash;
    c.MoveTo(0, 2);
    c.LineTo(99, 2);
    // A solid line would cover about 99 pixels. Fewer than 95 proves there are gaps, and more than
    // 50 that the dashes outweigh them.
    const std::size_t covered = Changed(b, 0xFFFFFF).size();
    EXPECT_GT(covered, 50u);
    EXPECT_LT(covered, 95u);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, CanvasFormats, ::testing::Values(pf8bit, pf24bit, pf32bit),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and each must be unique. Without this function the cases
                             // would be numbered instead.
                             return std::string(info.param == pf8bit    ? "pf8bit"
                                                : info.param == pf24bit ? "pf24bit"
                                                                        : "pf32bit");
                         });

TEST(Canvas, CopyModeInPf8bitTakesTheNearestPaletteEntry) {
    TBitmap b;
    b.Allocate(4, 4, pf8bit);
    // Palette entries hold red in the high colour byte, while a TColor holds it in the low one.
    // Pen colour 0x0000F0 is therefore red and must match entry 1; without swapping the bytes it
    // would match entry 3, blue.
    b.SetPalette({0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    TCanvas& c = b.Canvas();
    c.Pen.Mode = pmCopy;
    const std::pair<TColor, int> cases[] = {
        {0x0000F0, 1}, // nearly pure red (red in the low byte)
        {0x10E010, 2}, // greenish
        {0xC00000, 3}, // blue
        {0xEEEEEE, 4}, // near white
        {0x101010, 0}, // near black
    };
    for (const auto& [colour, index] : cases) {
        c.Pen.Color = colour;
        c.MoveTo(0, 1);
        c.LineTo(3, 1);
        // The byte read is the palette index itself. Each case draws over the same row, so the
        // value comes from the latest colour.
        EXPECT_EQ(b.ScanLine(1)[0], index) << std::hex << colour;
    }
}

TEST(Canvas, CopyModeWritesThePenColourInColourFormats) {
    TBitmap b;
    b.Allocate(6, 3, pf24bit);
    TCanvas& c = b.Canvas();
    c.Pen.Mode = pmCopy;
    c.Pen.Color = 0x332211; // red 0x11, green 0x22, blue 0x33
    c.MoveTo(0, 1);
    c.LineTo(5, 1);
    // The pen colour 0x332211 reads back as 0x112233, since PixelColor returns the palette order
    // with red in the high byte.
    EXPECT_EQ(b.PixelColor(2, 1) & 0xFFFFFF, 0x112233u);
}

// On a palette picture pen modes black and white take the palette's nearest entries to black
// and white, whatever colours entries 0 and 255 hold.
TEST(Canvas, BlackAndWhiteOnAPalettePictureAreTheNearestEntries) {
    TBitmap b;
    b.Allocate(6, 4, pf8bit);
    // Mid grey fills the other entries, so 17 is the only black and 200 the only white. Writing
    // plain 0 for black would show pale yellow, and 255 for white would show dark blue.
    std::vector<TPaletteEntry> pal(256, 0xFF808080);
    pal[0] = 0xFFFFFFC0;   // pale yellow
    pal[255] = 0xFF000040; // dark blue
    pal[17] = 0xFF000000;
    pal[200] = 0xFFFFFFFF;
    b.SetPalette(pal);
    TCanvas& c = b.Canvas();
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    c.Brush.Style = bsClear;
    c.Pen.Mode = pmBlack;
    c.Rectangle(0, 0, 6, 4);
    EXPECT_EQ(b.ScanLine(0)[0], 17);
    // The rectangle ends before column 6 and row 4, so (5, 3) is the last corner of the outline.
    EXPECT_EQ(b.ScanLine(3)[5], 17);
    c.Pen.Mode = pmWhite;
    c.Brush.Style = bsSolid;
    // This covers columns 1 to 4 and rows 1 and 2. At two rows high it is all outline, so both
    // pixels checked below come from the pen.
    c.Rectangle(1, 1, 5, 3);
    EXPECT_EQ(b.ScanLine(1)[1], 200);
    EXPECT_EQ(b.ScanLine(2)[3], 200);
}
