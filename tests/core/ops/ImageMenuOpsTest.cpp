// The Image menu's operations and the colour adjustments on whole bitmaps, against the rules
// they follow written out pixel by pixel: rotations and crops move exact pixels, greyscale and
// brightness/contrast give exactly their formulas, and no thread count or band height changes a
// byte.

#include "ops/PictureOps.h"

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/PixelConversion.h"
#include "bitmap/TBitmap.h"
#include "ops/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

// A picture of noise; a palette picture gets a palette of random colours and alphas.
void Noise(TBitmap& b, int w, int h, TPixelFormat pf, unsigned seed) {
    b.Allocate(w, h, pf);
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same picture on
    // every run and a failure can be repeated.
    std::mt19937 gen(seed);
    if (pf == pf8bit) {
        // With 256 entries, each random byte written below is a valid index. An entry takes a
        // whole 32-bit value, so its alpha is random too.
        std::vector<TPaletteEntry> palette(256);
        for (TPaletteEntry& e : palette)
            e = gen();
        b.SetPalette(palette);
    }
    // Only the picture bytes are written. The padding at the end of a row is left alone, because
    // SamePicture demands zeros there.
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w * BytesPerPixel(pf); ++i)
            b.ScanLine(r)[i] = std::uint8_t(gen());
}

const std::uint8_t* Pixel(const TBitmap& b, int x, int y) {
    // The widening comes before the multiplication, so the offset is worked out in pointer width.
    // The pointer is to the first byte of the pixel: the palette index, or blue in a colour
    // picture.
    return b.ScanLine(y) + std::ptrdiff_t{x} * BytesPerPixel(b.PixelFormat());
}

// Same size, format, palette and picture bytes; the row padding is zero.
::testing::AssertionResult SamePicture(const TBitmap& a, const TBitmap& b) {
    // This comes first because the row comparison below uses the width and format of a for both
    // pictures. The message gives only the sizes, so two equal sizes in it mean that the formats
    // differ.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return ::testing::AssertionFailure()
               << a.Width() << "x" << a.Height() << " against " << b.Width() << "x" << b.Height();
    if (a.Palette() != b.Palette())
        return ::testing::AssertionFailure() << "the palettes differ";
    // The byte count leaves out the padding: 13 pixels of pf24bit make 39 bytes, whatever the
    // stride is.
    const int n = a.Width() * BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y) {
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(n)) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
        // Only the padding of a is looked at, so the picture under test should be passed first and
        // the expected one second.
        for (std::int64_t i = n; i < a.Stride(); ++i)
            if (a.ScanLine(y)[i] != 0)
                return ::testing::AssertionFailure() << "padding of row " << y << " is set";
    }
    return ::testing::AssertionSuccess();
}

// These cover the layouts of one, three and four bytes a pixel, of which the first goes through a
// palette.
const TPixelFormat AllFormats[] = {pf8bit, pf24bit, pf32bit};

TEST(RotateTest, AHalfTurnPutsEveryPixelAtItsOppositePoint) {
    for (TPixelFormat pf : AllFormats)
        for (int degrees : {180, -180}) {
            // Both sides are odd, so there is a middle row that must be reversed within itself and
            // a centre pixel, (18, 11), that must stay in place.
            TBitmap source;
            Noise(source, 37, 23, pf, 1);
            TBitmap turned;
            // The last argument is the band height. As 23 rows are not a multiple of 5, the bands
            // cannot all be the same height.
            RotatePicture(source, turned, degrees, 5);
            ASSERT_EQ(turned.Width(), 37);
            ASSERT_EQ(turned.Height(), 23);
            EXPECT_EQ(turned.Palette(), source.Palette());
            const int bpp = BytesPerPixel(pf);
            // The pixel at (x, y) must come from (36 - x, 22 - y), so the top-left corner holds
            // the source's last pixel, (36, 22).
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x)
                    ASSERT_EQ(std::memcmp(Pixel(turned, x, y), Pixel(source, 36 - x, 22 - y), bpp),
                              0)
                        << pf << " at " << x << "," << y;
        }
}

// Every multiple of 90 degrees is the matching flip or quarter turn, or no change.
TEST(RotateTest, MultiplesOfNinetyDegreesAreTheExactTurns) {
    // The function is applied to a copy of the picture and gives the expected result by way of
    // FlipRotatePicture, a different route from the one under test.
    struct Case {
        int degrees;
        std::function<void(TBitmap&)> same;
    };
    const std::vector<Case> cases = {
        {0, [](TBitmap&) {}},
        {360, [](TBitmap&) {}},
        {-360, [](TBitmap&) {}},
        {90, [](TBitmap& b) { FlipRotatePicture(b, frQuarterTurnClockwise); }},
        {-270, [](TBitmap& b) { FlipRotatePicture(b, frQuarterTurnClockwise); }},
        {270, [](TBitmap& b) { FlipRotatePicture(b, frQuarterTurnCounterClockwise); }},
        {-90, [](TBitmap& b) { FlipRotatePicture(b, frQuarterTurnCounterClockwise); }},
        {180,
         [](TBitmap& b) {
             // The vertical flip moves (x, y) to (x, h - 1 - y) and the horizontal one then to (w
             // - 1 - x, h - 1 - y), which is the half turn. The order of the two makes no
             // difference.
             FlipRotatePicture(b, frFlipVertical);
             FlipRotatePicture(b, frFlipHorizontal);
         }},
    };
    for (TPixelFormat pf : AllFormats)
        for (const Case& c : cases) {
            TBitmap ours;
            // The sides differ, so a quarter turn that failed to swap width and height would be
            // caught by the size check in SamePicture.
            Noise(ours, 13, 9, pf, 2);
            TBitmap expected;
            expected.Assign(ours);
            c.same(expected);
            // This is the overload that changes the picture in place; the half-turn test uses the
            // one with a separate result.
            RotatePicture(ours, c.degrees);
            EXPECT_TRUE(SamePicture(ours, expected)) << c.degrees << " degrees, format " << pf;
        }
    TBitmap b;
    Noise(b, 4, 4, pf24bit, 3);
    // An angle between the quarter turns is refused. So is 450, although it is a multiple of 90:
    // the angles accepted above go no further than 360 either way.
    EXPECT_THROW(RotatePicture(b, 45), Exception);
    EXPECT_THROW(RotatePicture(b, 450), Exception);
}

// The crop takes the pixels inside the picture as they are and makes the rest white, as Copy
// does: the palette entry nearest white, opaque white with alpha.
TEST(CropTest, TakesTheRectangleAndWhiteBeyondThePicture) {
    struct Case {
        int left, top, width, height;
    };
    const std::vector<Case> cases = {
        {0, 0, 20, 15},  // the whole picture
        {3, 2, 5, 4},    // inside
        {-4, -3, 10, 8}, // over the top-left corner
        {15, 10, 12, 9}, // over the bottom-right corner
        {-2, 5, 26, 3},  // wider than the picture
        {30, 30, 4, 4},  // wholly beyond it
        {19, 14, 1, 1},  // the last pixel
    };
    for (TPixelFormat pf : AllFormats) {
        TBitmap source;
        Noise(source, 20, 15, pf, 4);
        const int bpp = BytesPerPixel(pf);
        // Just the first bpp bytes are compared, so one array serves the three formats. For a
        // palette picture its first byte is replaced by an index, since 255 there would name
        // whatever colour happens to be last.
        std::uint8_t white[4] = {255, 255, 255, 255};
        if (pf == pf8bit)
            white[0] = std::uint8_t(NearestPaletteIndex(source.Palette(), 0xFFFFFFFFu));
        for (const Case& c : cases) {
            TBitmap crop;
            // The band height of 2 makes even these small crops span several bands, so errors at
            // the band borders would show.
            CropPicture(source, crop, c.left, c.top, c.width, c.height, 2);
            ASSERT_EQ(crop.Width(), c.width);
            ASSERT_EQ(crop.Height(), c.height);
            EXPECT_EQ(crop.Palette(), source.Palette());
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    // These turn a crop position into a source position. With a left edge of -4,
                    // column 3 maps to -1 and must be white, while column 4 maps to 0 and must be
                    // the first pixel of the source row.
                    const int sx = c.left + x, sy = c.top + y;
                    const bool inside = sx >= 0 && sy >= 0 && sx < 20 && sy < 15;
                    ASSERT_EQ(
                        std::memcmp(Pixel(crop, x, y), inside ? Pixel(source, sx, sy) : white, bpp),
                        0)
                        << pf << " crop " << c.left << "," << c.top << " at " << x << "," << y;
                }
            // The in-place overload must give the same picture as the checked one. Passing it
            // first also has its row padding checked.
            TBitmap inPlace;
            inPlace.Assign(source);
            CropPicture(inPlace, c.left, c.top, c.width, c.height);
            EXPECT_TRUE(SamePicture(inPlace, crop));
        }
    }
    TBitmap b;
    Noise(b, 4, 4, pf24bit, 5);
    // An empty side is refused. The second call asks for 2^40 pixels, a count that does not fit 32
    // bits, and must end in an Exception as well.
    EXPECT_THROW(CropPicture(b, 0, 0, 0, 3), Exception);
    EXPECT_THROW(CropPicture(b, 0, 0, 1 << 20, 1 << 20), Exception);
}

// The picture at its anchor on the new canvas, every other pixel the fill colour (in a palette
// picture its nearest entry); canvases larger, smaller and mixed.
TEST(CanvasSizeTest, PlacesThePictureAtItsAnchorOnTheFill) {
    // Against the 20 x 15 source these are larger both ways, smaller both ways, wider but lower,
    // and unchanged.
    const std::pair<int, int> sizes[] = {{30, 20}, {11, 7}, {25, 8}, {20, 15}};
    const std::uint32_t fill = 0x3366CC;
    for (TPixelFormat pf : AllFormats) {
        TBitmap source;
        Noise(source, 20, 15, pf, 12);
        const int bpp = BytesPerPixel(pf);
        // The fill is given as 0xRRGGBB, while a pixel in memory runs blue, green, red, alpha, so
        // the bytes appear in reverse. The fill has no alpha of its own and must come out opaque.
        std::uint8_t paper[4] = {0xCC, 0x66, 0x33, 255};
        if (pf == pf8bit)
            paper[0] = std::uint8_t(NearestPaletteIndex(source.Palette(), 0xFF3366CCu));
        for (auto [w, h] : sizes)
            for (int anchor = 0; anchor < 9; ++anchor) {
                // Anchors count row by row from the top left, so 5 is the middle row at the right
                // edge and 8 the bottom-right corner.
                const int col = anchor % 3, row = anchor / 3;
                // A centred picture with an odd difference goes to the lower position. For a width
                // of 11 the offset is floor(-9 / 2.0) = -5, where integer division would cut to
                // -4. On a smaller canvas the offsets are negative, which means that the picture's
                // edges are cut off.
                const int left = col == 0 ? 0 : col == 2 ? w - 20 : int(std::floor((w - 20) / 2.0));
                const int top = row == 0 ? 0 : row == 2 ? h - 15 : int(std::floor((h - 15) / 2.0));
                TBitmap canvas;
                CanvasSizePicture(source, canvas, w, h, anchor, fill, 3);
                ASSERT_EQ(canvas.Width(), w);
                ASSERT_EQ(canvas.Height(), h);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Positions on the canvas are turned back into source positions, and those
                        // outside the 20 x 15 source must show the fill.
                        const int sx = x - left, sy = y - top;
                        const bool inside = sx >= 0 && sy >= 0 && sx < 20 && sy < 15;
                        ASSERT_EQ(std::memcmp(Pixel(canvas, x, y),
                                              inside ? Pixel(source, sx, sy) : paper,
                                              std::size_t(bpp)),
                                  0)
                            << pf << " " << w << "x" << h << " anchor " << anchor << " at " << x
                            << "," << y;
                    }
            }
    }
}

// Auto crop keeps the smallest rectangle holding every pixel unlike the top-left one; a pixel
// that differs in alpha alone counts as unlike.
TEST(AutoCropTest, RemovesTheBorderOfTheTopLeftPixel) {
    // The right and bottom edges are exclusive: {3, 2, 15, 11} covers columns 3 to 14 and rows 2
    // to 10.
    struct Case {
        TRect inner; // filled with other pixels; empty: none
        TRect keep;
    };
    // When the inner rectangle covers the top-left corner, the pixel there is the one the others
    // are compared with. The full-size case keeps everything because each edge of the noise holds
    // a pixel unlike the corner, which the fixed seed makes repeatable. A picture of a single
    // colour is expected back whole, not empty.
    const std::vector<Case> cases = {
        {{3, 2, 15, 11}, {3, 2, 15, 11}},
        {{0, 0, 20, 15}, {0, 0, 20, 15}},
        {{19, 14, 20, 15}, {19, 14, 20, 15}},
        {{0, 0, 1, 1}, {0, 0, 20, 15}}, // the corner itself unlike the rest: nothing goes
        {{5, 0, 6, 15}, {5, 0, 6, 15}},
        {{0, 0, 0, 0}, {0, 0, 20, 15}},
        {{7, 7, 8, 8}, {7, 7, 8, 8}},
    };
    for (TPixelFormat pf : AllFormats)
        for (const Case& c : cases) {
            TBitmap noise, picture;
            Noise(noise, 20, 15, pf, 13);
            picture.Allocate(20, 15, pf);
            picture.SetPalette(noise.Palette());
            const int bpp = BytesPerPixel(pf);
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 20; ++x) {
                    std::uint8_t* p = picture.ScanLine(y) + x * bpp;
                    const bool inner = x >= c.inner.Left && x < c.inner.Right && y >= c.inner.Top &&
                                       y < c.inner.Bottom;
                    // The border: bytes 9, 9, 9, 9; inside: noise, never the border's pixel.
                    std::memset(p, 9, std::size_t(bpp));
                    if (inner) {
                        std::memcpy(p, Pixel(noise, x, y), std::size_t(bpp));
                        // Noise can happen to be all nines, which for one byte is a chance of 1 in
                        // 256. On an edge of the inner rectangle such a pixel would shrink the
                        // expected result, so its last byte becomes 10.
                        if (std::all_of(p, p + bpp, [](std::uint8_t b) { return b == 9; }))
                            p[bpp - 1] = 10;
                    }
                }
            // In the case without inner pixels, one pixel of the 32-bit picture gets another
            // alpha: byte 3 of column 6 in row 4.
            if (pf == pf32bit && c.inner.IsEmpty())
                picture.ScanLine(4)[4 * 6 + 3] = 8; // alpha alone differs
            // That one pixel is then the only one unlike the corner, so the expected rectangle is
            // 1 x 1 at (6, 4). The other formats have no alpha to change and keep the rectangle
            // from the table.
            const TRect want = pf == pf32bit && c.inner.IsEmpty() ? TRect{6, 4, 7, 5} : c.keep;
            const TRect got = AutoCropRect(picture);
            EXPECT_EQ(got.Left, want.Left);
            EXPECT_EQ(got.Top, want.Top);
            EXPECT_EQ(got.Right, want.Right);
            EXPECT_EQ(got.Bottom, want.Bottom);
            TBitmap cropped, expected;
            // The cropped picture is compared with a plain crop to the expected rectangle, so
            // AutoCropPicture is checked separately from AutoCropRect.
            AutoCropPicture(picture, cropped, 2);
            CropPicture(picture, expected, want.Left, want.Top, want.Width(), want.Height());
            EXPECT_TRUE(SamePicture(cropped, expected)) << pf;
        }
}

// B, G, R(, A) at p: what the rule makes of each colour byte, alpha kept.
using TColourRule = std::function<void(const std::uint8_t* src, std::uint8_t* dst)>;

// The same with the kernels' current row functions.
void ExpectColourRuleNow(const std::function<void(const TBitmap&, TBitmap&)>& op,
                         const TColourRule& rule, const char* what) {
    for (TPixelFormat pf : AllFormats) {
        TBitmap source;
        // A width of 41 is no multiple of 4, 8 or 16, so row functions that take several pixels at
        // a time also have to deal with a remainder.
        Noise(source, 41, 19, pf, 6);
        TBitmap result;
        op(source, result);
        ASSERT_EQ(result.Width(), 41);
        ASSERT_EQ(result.PixelFormat(), pf);
        if (pf == pf8bit) {
            // In a palette picture the adjustment changes the entries and not the pixels, so the
            // rule is applied to each of the 256 entries. An entry is 0xAARRGGBB, whose bytes in
            // little-endian memory run blue, green, red, alpha, the same order as in a pixel.
            for (std::size_t i = 0; i < 256; ++i) {
                std::uint8_t expected[4];
                rule(reinterpret_cast<const std::uint8_t*>(&source.Palette()[i]), expected);
                std::uint32_t entry;
                // The four bytes are put back together as one entry, so that alpha is compared as
                // well.
                std::memcpy(&entry, expected, 4);
                ASSERT_EQ(result.Palette()[i], entry) << what << ", palette entry " << i;
            }
            // The indexes must be unchanged: 41 bytes a row at one byte a pixel.
            for (int y = 0; y < 19; ++y)
                ASSERT_EQ(std::memcmp(result.ScanLine(y), source.ScanLine(y), 41), 0) << what;
            continue;
        }
        const int bpp = BytesPerPixel(pf);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 41; ++x) {
                std::uint8_t expected[4];
                rule(Pixel(source, x, y), expected);
                if (bpp == 3)
                    expected[3] = 0;
                std::uint8_t got[4] = {0, 0, 0, 0};
                std::memcpy(got, Pixel(result, x, y), bpp);
                ASSERT_EQ(std::memcmp(got, expected, bpp), 0)
                    << what << ", format " << pf << " at " << x << "," << y;
            }
    }
}

// Checks an adjustment against its rule: every pixel of a colour picture, every palette entry
// of a palette picture (whose pixels stay), with the baseline row functions and the AVX2 ones
// where the processor has them.
void ExpectColourRule(const std::function<void(const TBitmap&, TBitmap&)>& op,
                      const TColourRule& rule, const char* what) {
    // The choice of row functions is shared state outside the bitmaps, so it is remembered here
    // and put back at the end. Otherwise later tests would run with whichever set came last.
    const KernelIsa active = ActiveKernelIsa();
    for (KernelIsa isa : {KernelIsa::Baseline, KernelIsa::Avx2}) {
        // A set the processor lacks cannot be run, so it is passed over without counting as a
        // failure.
        if (!KernelIsaAvailable(isa))
            continue;
        UseKernelIsa(isa);
        ExpectColourRuleNow(op, rule, what);
    }
    // This is reached even after a mismatch, because a failed ASSERT in ExpectColourRuleNow
    // returns from that function only.
    UseKernelIsa(active);
}

TEST(GreyscaleTest, EachColourBecomesTheGreyOfItsLuma) {
    ExpectColourRule([](const TBitmap& s, TBitmap& r) { GreyscalePicture(s, r, 3); },
                     [](const std::uint8_t* p, std::uint8_t* q) {
                         // The weights add up to 1000, so white stays 255000 / 1000 = 255. The
                         // division cuts off the fraction: pure red gives 299 * 255 / 1000 =
                         // 76.245, which becomes 76. Rounding to the nearest level instead would
                         // fail for many colours.
                         const int y = (299 * p[2] + 587 * p[1] + 114 * p[0]) / 1000;
                         q[0] = q[1] = q[2] = std::uint8_t(y);
                         q[3] = p[3];
                     },
                     "greyscale");
}

TEST(BrightnessContrastTest, EachByteFollowsTheFormula) {
    // The table holds each setting alone, both extremes of each, and combinations, including the
    // two where brightness and contrast are at the same limit.
    const int cases[][2] = {{0, 0},   {50, 0},   {-100, 0}, {100, 0},  {0, 40},    {0, -60},
                            {0, 100}, {0, -100}, {30, -20}, {-45, 99}, {100, 100}, {-100, -100}};
    for (const auto& c : cases) {
        const int b = c[0], k = c[1];
        // The slope is the tangent of an angle that grows with contrast. At 0 the angle is 45
        // degrees and the slope 1, so nothing changes; at -100 the slope is 0 and each level falls
        // to the middle. At 100 the angle would be 90 degrees, where the tangent has no finite
        // value, so 99.9 is used and the slope is about 1273.
        const double f = std::tan(((k == 100 ? 99.9 : k) + 100.0) / 200.0 * std::numbers::pi / 2);
        auto level = [&](int v) {
            // Contrast turns about level 128, then brightness adds 2.55 levels a step. With
            // contrast 40 the slope is about 1.963, so level 100 gives -28 * 1.963 + 128 + 0.5 =
            // 73.5 and floor makes it 73. Clamping before the conversion matters, as a byte cannot
            // hold values outside 0 to 255.
            return std::uint8_t(
                std::clamp(std::floor(f * (v - 128) + 128 + 2.55 * b + 0.5), 0.0, 255.0));
        };
        const std::string what =
            "brightness " + std::to_string(b) + ", contrast " + std::to_string(k);
        ExpectColourRule(
            [b, k](const TBitmap& s, TBitmap& r) { BrightnessContrastPicture(s, r, b, k, 4); },
            [&](const std::uint8_t* p, std::uint8_t* q) {
                q[0] = level(p[0]);
                q[1] = level(p[1]);
                q[2] = level(p[2]);
                q[3] = p[3];
            },
            what.c_str());
    }
    TBitmap b;
    Noise(b, 4, 4, pf24bit, 7);
    // One step beyond either end of the range of -100 to 100 is refused.
    EXPECT_THROW(BrightnessContrastPicture(b, 101, 0), Exception);
    EXPECT_THROW(BrightnessContrastPicture(b, 0, -101), Exception);
}

// Hue/saturation against HSL written out in degrees with the chroma of each colour: the hue
// turned, the saturation scaled (at most 1), the lightness moved toward white or black, each
// channel rounded to the nearest byte, halves up (a millionth of a level taken as a half).
TEST(HueSaturationTest, EachColourFollowsTheHslRule) {
    // Each setting is tried alone up to both of its limits, then mixed with the others. Hue goes
    // to 180 degrees either way, and the other two to 100.
    const int cases[][3] = {{0, 0, 0},     {90, 0, 0},      {-180, 0, 0},   {180, 0, 0},
                            {-37, 0, 0},   {0, 50, 0},      {0, -100, 0},   {0, 100, 0},
                            {0, 0, 50},    {0, 0, -50},     {0, 0, 100},    {0, 0, -100},
                            {45, -30, 20}, {-120, 80, -65}, {13, 100, 100}, {-1, -99, 1}};
    for (const auto& c : cases) {
        const int hue = c[0], saturation = c[1], lightness = c[2];
        auto rule = [&](const std::uint8_t* p, std::uint8_t* q) {
            // Pixels are stored blue first, so red comes from byte 2 and blue from byte 0.
            const double r = p[2] / 255.0, g = p[1] / 255.0, b = p[0] / 255.0;
            const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
            const double chroma = mx - mn;
            double h = 0; // degrees
            // A grey has no chroma and therefore no hue. Leaving it at 0 avoids a division by
            // zero, and the value does no harm because its saturation is 0 as well.
            if (chroma > 0) {
                if (mx == r)
                    h = 60 * std::fmod((g - b) / chroma + 6, 6.0);
                else if (mx == g)
                    h = 60 * ((b - r) / chroma + 2);
                else
                    h = 60 * ((r - g) / chroma + 4);
            }
            double l = (mx + mn) / 2;
            // The divisor is zero only for black and white, and both have no chroma, so the test
            // for zero chroma covers them.
            double s = chroma == 0 ? 0 : chroma / (1 - std::abs(2 * l - 1));
            // The 360 added keeps the sum from being negative for a turn of up to -180, as fmod
            // would keep the sign.
            h = std::fmod(h + hue + 360, 360.0);
            s = std::min(1.0, s * (100 + saturation) / 100);
            // Positive values go that share of the way to white and negative ones toward black.
            // From a lightness of 0.4, a setting of 50 gives 0.4 + 0.6 * 0.5 = 0.7 and -50 gives
            // 0.2.
            l = lightness >= 0 ? l + (1 - l) * lightness / 100 : l * (100 + lightness) / 100;
            // From here the colour is rebuilt: c2 is the new chroma, x the middle channel and m
            // the amount added to each channel to reach the lightness.
            const double c2 = (1 - std::abs(2 * l - 1)) * s;
            const double x = c2 * (1 - std::abs(std::fmod(h / 60, 2.0) - 1));
            const double m = l - c2 / 2;
            double rgb[3];
            // Each 60-degree sector has its own order of channels. Pure red turned by 90 degrees
            // falls in sector 1 with c2 = 1 and x = 0.5, so red is 0.5 and green 1, which gives
            // the levels 128, 255 and 0. The default branch takes the last sector.
            switch (int(h / 60)) {
            case 0:
                rgb[0] = c2, rgb[1] = x, rgb[2] = 0;
                break;
            case 1:
                rgb[0] = x, rgb[1] = c2, rgb[2] = 0;
                break;
            case 2:
                rgb[0] = 0, rgb[1] = c2, rgb[2] = x;
                break;
            case 3:
                rgb[0] = 0, rgb[1] = x, rgb[2] = c2;
                break;
            case 4:
                rgb[0] = x, rgb[1] = 0, rgb[2] = c2;
                break;
            default:
                rgb[0] = c2, rgb[1] = 0, rgb[2] = x;
                break;
            }
            // The array runs red, green, blue and the pixel the other way round, hence the index 2
            // - i.
            for (int i = 0; i < 3; ++i)
                q[2 - i] = std::uint8_t(
                    std::clamp(std::floor((rgb[i] + m) * 255 + 0.5 + 1e-6), 0.0, 255.0));
            q[3] = p[3];
        };
        const std::string what = "hue " + std::to_string(hue) + ", saturation " +
                                 std::to_string(saturation) + ", lightness " +
                                 std::to_string(lightness);
        ExpectColourRule(
            [&](const TBitmap& s, TBitmap& r) {
                HueSaturationPicture(s, r, hue, saturation, lightness, 5);
            },
            rule, what.c_str());
    }
    TBitmap b;
    Noise(b, 4, 4, pf24bit, 7);
    // Each of the three settings is refused one step outside its range while the other two are
    // valid.
    EXPECT_THROW(HueSaturationPicture(b, 181, 0, 0), Exception);
    EXPECT_THROW(HueSaturationPicture(b, 0, -101, 0), Exception);
    EXPECT_THROW(HueSaturationPicture(b, 0, 0, 101), Exception);
}

// The filters written out from their definitions, in double precision: each new pixel is the
// normalised sum over the source pixels whose centres lie within the (stretched) filter's reach,
// edge pixels repeated, colours premultiplied by alpha.
double ReferenceFilter(TResizeFilter f, double x) {
    // The filters are symmetric, so only the distance from the centre counts.
    x = std::fabs(x);
    auto sinc = [](double t) {
        // At 0 the quotient would be 0 / 0, and its limit there is 1.
        return t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
    };
    switch (f) {
    case rfBilinear:
        return std::max(0.0, 1 - x);
    case rfBicubic:
        // The two pieces meet at a distance of 1, where both are 0, and the second falls to 0
        // again at 2. Between 1 and 2 the weights are negative.
        return x < 1   ? 1.5 * x * x * x - 2.5 * x * x + 1
               : x < 2 ? -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2
                       : 0;
    default:
        // The remaining filter in use is rfLanczos, which reaches three pixels and is cut off
        // beyond them.
        return x < 3 ? sinc(x) * sinc(x / 3) : 0;
    }
}

// Weights of source positions 0..from-1 for result position i.
std::vector<double> ReferenceWeights(int from, int to, int i, TResizeFilter f) {
    // Only shrinking widens the filter. From 48 to 12 the stretch is 4, so a reach of 3 covers 12
    // source pixels on each side; when enlarging it stays at 1.
    const double scale = double(from) / to, stretch = std::max(1.0, scale);
    // Centres lie at half positions. From 48 to 12, the first result pixel has its centre at 0.5 *
    // 4 = 2.0, midway between source pixels 1 and 2, whose centres are at 1.5 and 2.5.
    const double centre = (i + 0.5) * scale;
    std::vector<double> w(std::size_t(from), 0.0);
    double sum = 0;
    // Four stretched units to each side is more than the widest filter reaches, so the loop misses
    // no pixel, and the extra ones get a weight of 0.
    for (int s = int(std::floor(centre - 4 * stretch)); s <= int(std::ceil(centre + 4 * stretch));
         ++s) {
        const double v = ReferenceFilter(f, (s + 0.5 - centre) / stretch);
        // Positions outside the picture add their weight to the first or last pixel, which has the
        // same effect as repeating the edge.
        w[std::size_t(std::clamp(s, 0, from - 1))] += v;
        sum += v;
    }
    // Sampled weights rarely add up to exactly 1. Dividing by their sum keeps an area of one
    // colour at that colour.
    for (double& v : w)
        v /= sum;
    return w;
}

TEST(ResizeTest, FilteringIsWithinTwoLevelsOfTheFloatReference) {
    struct Case {
        TPixelFormat format;
        int width, height; // of the result, from 48 x 36
        TResizeFilter filter;
    };
    // Besides shrinking and enlarging, the cases cover an unchanged size and a result of a single
    // pixel, where the filter spans the whole source.
    const std::vector<Case> cases = {
        {pf24bit, 12, 9, rfLanczos},  {pf24bit, 15, 11, rfBicubic}, {pf24bit, 100, 70, rfBilinear},
        {pf24bit, 97, 81, rfLanczos}, {pf24bit, 48, 36, rfLanczos}, {pf32bit, 13, 10, rfLanczos},
        {pf32bit, 90, 50, rfBicubic}, {pf8bit, 20, 15, rfLanczos},  {pf24bit, 1, 1, rfLanczos},
    };
    for (const Case& c : cases) {
        TBitmap source;
        Noise(source, 48, 36, c.format, 10);
        if (c.format == pf32bit) // some pixels wholly transparent, as around a cut-out
            for (int y = 0; y < 36; ++y)
                for (int x = 0; x < 48; ++x)
                    if ((x / 6 + y / 6) % 3 == 0)
                        source.ScanLine(y)[4 * x + 3] = 0;
        TBitmap result;
        ResizePicture(source, result, c.width, c.height, c.filter);
        ASSERT_EQ(result.Width(), c.width);
        ASSERT_EQ(result.Height(), c.height);
        // A filtered pixel mixes colours that the palette need not contain, so a palette picture
        // comes back as pf24bit.
        ASSERT_EQ(result.PixelFormat(), c.format == pf8bit ? pf24bit : c.format);
        const int bpp = BytesPerPixel(result.PixelFormat());
        double total = 0;
        int worst = 0, samples = 0;
        for (int y = 0; y < c.height; ++y) {
            const std::vector<double> wy = ReferenceWeights(36, c.height, y, c.filter);
            for (int x = 0; x < c.width; ++x) {
                const std::vector<double> wx = ReferenceWeights(48, c.width, x, c.filter);
                double sum[4] = {0, 0, 0, 0};
                for (int sy = 0; sy < 36; ++sy)
                    for (int sx = 0; sx < 48; ++sx) {
                        // Filtering by columns and rows separately amounts to one weight for each
                        // source pixel, the product of the two.
                        const double w = wx[std::size_t(sx)] * wy[std::size_t(sy)];
                        if (w == 0)
                            continue;
                        const TPaletteEntry colour = source.PixelColor(sx, sy);
                        // Alpha weighs the colours only for pf32bit. The random alphas of a
                        // palette are left out, since that result has no alpha channel.
                        const double a = c.format == pf32bit ? double(colour >> 24) : 1.0;
                        sum[0] += w * a * double(colour & 0xFF);
                        sum[1] += w * a * double(colour >> 8 & 0xFF);
                        sum[2] += w * a * double(colour >> 16 & 0xFF);
                        sum[3] += w * a;
                    }
                const std::uint8_t* got = Pixel(result, x, y);
                for (int ch = 0; ch < bpp; ++ch) {
                    // Dividing by the summed alpha undoes the premultiplication. An opaque 200 and
                    // a transparent pixel at equal weights give 0.5 * 255 * 200 / 127.5 = 200, so
                    // transparent surroundings do not darken an edge. Without alpha the divisor is
                    // the sum of the weights, 1. Negative weights can bring the sum to 0 or below,
                    // where the colour counts as 0.
                    double want = ch == 3 ? sum[3] : sum[3] > 0 ? sum[ch] / sum[3] : 0;
                    want = std::clamp(want, 0.0, 255.0);
                    if (ch < 3 && c.format == pf32bit && got[3] == 0)
                        continue; // no colour to speak of
                    const double error = std::fabs(got[ch] - want);
                    // The half level subtracted allows for rounding to a byte: an error of 2.5
                    // counts as 2 and one of 2.6 as 3. The limit of 2 below thus accepts up to 2.5
                    // levels from the unrounded reference.
                    worst = std::max(worst, int(std::ceil(error - 0.5)));
                    total += error;
                    ++samples;
                }
            }
        }
        EXPECT_LE(worst, 2) << c.width << "x" << c.height << " filter " << int(c.filter);
        // The average has its own, tighter limit, so that a small shift of the whole picture fails
        // even when no single sample is far off.
        EXPECT_LT(total / samples, 0.5) << c.width << "x" << c.height;
    }
}

// Nearest takes the pixel under each new centre and keeps a palette.
TEST(ResizeTest, NearestTakesThePixelUnderEachCentre) {
    for (TPixelFormat pf : AllFormats)
        for (auto [w, h] : {std::pair{17, 9}, std::pair{100, 77}, std::pair{48, 36}}) {
            TBitmap source;
            Noise(source, 48, 36, pf, 11);
            TBitmap result;
            ResizePicture(source, result, w, h, rfNearest);
            ASSERT_EQ(result.PixelFormat(), pf);
            EXPECT_EQ(result.Palette(), source.Palette());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // From 48 to 17 columns, the first takes source column floor(0.5 * 48 / 17) =
                    // 1 and the last floor(16.5 * 48 / 17) = 46. At the unchanged size each pixel
                    // maps to itself.
                    const int sx = int(std::floor((x + 0.5) * 48 / w));
                    const int sy = int(std::floor((y + 0.5) * 36 / h));
                    ASSERT_EQ(std::memcmp(Pixel(result, x, y), Pixel(source, sx, sy),
                                          std::size_t(BytesPerPixel(pf))),
                              0);
                }
        }
}

TEST(ResizeTest, ASideLeftOutKeepsTheProportions) {
    struct Case {
        TResizeSize size;
        int width, height;
    };
    // Each size is a number followed by whether it is a percentage, and 0 marks a side left out.
    // For 6000 x 4000, a width of 1500 gives a height of 1000, and 25 percent gives the same. With
    // both sides given the proportions may change, as 7 x 9 shows. A width of 1 would make the
    // height 0.67, which must come out as 1 and not 0.
    const std::vector<Case> cases = {
        {{1500, false, 0, false}, 1500, 1000}, {{0, false, 1000, false}, 1500, 1000},
        {{25, true, 0, false}, 1500, 1000},    {{50, true, 10, true}, 3000, 400},
        {{7, false, 9, false}, 7, 9},          {{1, false, 0, false}, 1, 1},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        ResizedSize(6000, 4000, c.size, w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

// One thread or sixteen, bands of a few rows or of the whole picture: one result.
TEST(ImageMenuOpsThreadsTest, AnyThreadCountAndBandGiveTheSameBytes) {
    // The parameters make the operations do uneven work. The crop begins 7 columns left of the
    // source and ends at row 161 of 157, so it has white on two sides, and the canvas is wider but
    // lower than the source. The resize takes no band height, so for it only the thread count
    // varies.
    const std::vector<std::pair<const char*, std::function<void(const TBitmap&, TBitmap&, int)>>>
        ops = {
            {"rotate 180",
             [](const TBitmap& s, TBitmap& r, int n) { RotatePicture(s, r, 180, n); }},
            {"crop",
             [](const TBitmap& s, TBitmap& r, int n) { CropPicture(s, r, -7, 11, 300, 150, n); }},
            {"canvas", [](const TBitmap& s, TBitmap& r,
                          int n) { CanvasSizePicture(s, r, 350, 120, 5, 0x123456, n); }},
            {"auto crop", [](const TBitmap& s, TBitmap& r, int n) { AutoCropPicture(s, r, n); }},
            {"greyscale", [](const TBitmap& s, TBitmap& r, int n) { GreyscalePicture(s, r, n); }},
            {"resize",
             [](const TBitmap& s, TBitmap& r, int) { ResizePicture(s, r, 97, 41, rfLanczos); }},
            {"brightness/contrast", [](const TBitmap& s, TBitmap& r,
                                       int n) { BrightnessContrastPicture(s, r, 12, 34, n); }},
            {"hue/saturation", [](const TBitmap& s, TBitmap& r,
                                  int n) { HueSaturationPicture(s, r, -70, 35, -12, n); }},
        };
    SetSmallWorkBytes(0);
    for (TPixelFormat pf : AllFormats) {
        TBitmap source;
        // With 157 rows, bands of 13 leave a single row over after twelve full ones, which tests
        // the shortest possible last band.
        Noise(source, 301, 157, pf, 8);
        for (const auto& [name, op] : ops) {
            // The reference is made with one thread and a band argument of 0. Other tests check
            // the values themselves; here it only matters that the results agree.
            SetWorkThreads(1);
            TBitmap one;
            op(source, one, 0);
            for (int threads : {3, 16})
                for (int band : {0, 13}) {
                    SetWorkThreads(threads);
                    TBitmap many;
                    op(source, many, band);
                    // The picture made with several threads is passed first, so its row padding is
                    // checked too. A mismatch does not end the test, so the remaining combinations
                    // still run.
                    EXPECT_TRUE(SamePicture(many, one)) << name << ", format " << pf << ", "
                                                        << threads << " threads, bands of " << band;
                }
        }
    }
    // Both settings live outside the bitmaps and would outlast this test, so they are set again
    // here. The checks in the loop do not return early, which is what lets a failing run get this
    // far.
    SetWorkThreads(0);
    SetSmallWorkBytes(-1);
}

} // namespace
