// The Image menu's operations and the colour adjustments on whole bitmaps, against the rules
// they follow written out pixel by pixel: rotations and crops move exact pixels, greyscale and
// brightness/contrast give exactly their formulas, and no thread count or band height changes a
// byte.

#include "ops/PictureOps.h"

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/PixelConversion.h"
#include "bitmap/TBitmap.h"

#include <gtest/gtest.h>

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
    std::mt19937 gen(seed);
    if (pf == pf8bit) {
        std::vector<TPaletteEntry> palette(256);
        for (TPaletteEntry& e : palette)
            e = gen();
        b.SetPalette(palette);
    }
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w * BytesPerPixel(pf); ++i)
            b.ScanLine(r)[i] = std::uint8_t(gen());
}

const std::uint8_t* Pixel(const TBitmap& b, int x, int y) {
    return b.ScanLine(y) + std::ptrdiff_t{x} * BytesPerPixel(b.PixelFormat());
}

// Same size, format, palette and picture bytes; the row padding is zero.
::testing::AssertionResult SamePicture(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return ::testing::AssertionFailure()
               << a.Width() << "x" << a.Height() << " against " << b.Width() << "x" << b.Height();
    if (a.Palette() != b.Palette())
        return ::testing::AssertionFailure() << "the palettes differ";
    const int n = a.Width() * BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y) {
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(n)) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
        for (std::int64_t i = n; i < a.Stride(); ++i)
            if (a.ScanLine(y)[i] != 0)
                return ::testing::AssertionFailure() << "padding of row " << y << " is set";
    }
    return ::testing::AssertionSuccess();
}

const TPixelFormat AllFormats[] = {pf8bit, pf24bit, pf32bit};

TEST(RotateTest, AHalfTurnPutsEveryPixelAtItsOppositePoint) {
    for (TPixelFormat pf : AllFormats)
        for (int degrees : {180, -180}) {
            TBitmap source;
            Noise(source, 37, 23, pf, 1);
            TBitmap turned;
            RotatePicture(source, turned, degrees, 5);
            ASSERT_EQ(turned.Width(), 37);
            ASSERT_EQ(turned.Height(), 23);
            EXPECT_EQ(turned.Palette(), source.Palette());
            const int bpp = BytesPerPixel(pf);
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x)
                    ASSERT_EQ(std::memcmp(Pixel(turned, x, y), Pixel(source, 36 - x, 22 - y), bpp),
                              0)
                        << pf << " at " << x << "," << y;
        }
}

// Every multiple of 90 degrees is the matching flip or quarter turn, or no change.
TEST(RotateTest, MultiplesOfNinetyDegreesAreTheExactTurns) {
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
             FlipRotatePicture(b, frFlipVertical);
             FlipRotatePicture(b, frFlipHorizontal);
         }},
    };
    for (TPixelFormat pf : AllFormats)
        for (const Case& c : cases) {
            TBitmap ours;
            Noise(ours, 13, 9, pf, 2);
            TBitmap expected;
            expected.Assign(ours);
            c.same(expected);
            RotatePicture(ours, c.degrees);
            EXPECT_TRUE(SamePicture(ours, expected)) << c.degrees << " degrees, format " << pf;
        }
    TBitmap b;
    Noise(b, 4, 4, pf24bit, 3);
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
        std::uint8_t white[4] = {255, 255, 255, 255};
        if (pf == pf8bit)
            white[0] = std::uint8_t(NearestPaletteIndex(source.Palette(), 0xFFFFFFFFu));
        for (const Case& c : cases) {
            TBitmap crop;
            CropPicture(source, crop, c.left, c.top, c.width, c.height, 2);
            ASSERT_EQ(crop.Width(), c.width);
            ASSERT_EQ(crop.Height(), c.height);
            EXPECT_EQ(crop.Palette(), source.Palette());
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const int sx = c.left + x, sy = c.top + y;
                    const bool inside = sx >= 0 && sy >= 0 && sx < 20 && sy < 15;
                    ASSERT_EQ(
                        std::memcmp(Pixel(crop, x, y), inside ? Pixel(source, sx, sy) : white, bpp),
                        0)
                        << pf << " crop " << c.left << "," << c.top << " at " << x << "," << y;
                }
            TBitmap inPlace;
            inPlace.Assign(source);
            CropPicture(inPlace, c.left, c.top, c.width, c.height);
            EXPECT_TRUE(SamePicture(inPlace, crop));
        }
    }
    TBitmap b;
    Noise(b, 4, 4, pf24bit, 5);
    EXPECT_THROW(CropPicture(b, 0, 0, 0, 3), Exception);
    EXPECT_THROW(CropPicture(b, 0, 0, 1 << 20, 1 << 20), Exception);
}

// B, G, R(, A) at p: what the rule makes of each colour byte, alpha kept.
using TColourRule = std::function<void(const std::uint8_t* src, std::uint8_t* dst)>;

// Checks an adjustment against its rule: every pixel of a colour picture, every palette entry
// of a palette picture (whose pixels stay).
void ExpectColourRule(const std::function<void(const TBitmap&, TBitmap&)>& op,
                      const TColourRule& rule, const char* what) {
    for (TPixelFormat pf : AllFormats) {
        TBitmap source;
        Noise(source, 41, 19, pf, 6);
        TBitmap result;
        op(source, result);
        ASSERT_EQ(result.Width(), 41);
        ASSERT_EQ(result.PixelFormat(), pf);
        if (pf == pf8bit) {
            for (std::size_t i = 0; i < 256; ++i) {
                std::uint8_t expected[4];
                rule(reinterpret_cast<const std::uint8_t*>(&source.Palette()[i]), expected);
                std::uint32_t entry;
                std::memcpy(&entry, expected, 4);
                ASSERT_EQ(result.Palette()[i], entry) << what << ", palette entry " << i;
            }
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

TEST(GreyscaleTest, EachColourBecomesTheGreyOfItsLuma) {
    ExpectColourRule([](const TBitmap& s, TBitmap& r) { GreyscalePicture(s, r, 3); },
                     [](const std::uint8_t* p, std::uint8_t* q) {
                         const int y = (299 * p[2] + 587 * p[1] + 114 * p[0]) / 1000;
                         q[0] = q[1] = q[2] = std::uint8_t(y);
                         q[3] = p[3];
                     },
                     "greyscale");
}

TEST(BrightnessContrastTest, EachByteFollowsTheFormula) {
    const int cases[][2] = {{0, 0},   {50, 0},   {-100, 0}, {100, 0},  {0, 40},    {0, -60},
                            {0, 100}, {0, -100}, {30, -20}, {-45, 99}, {100, 100}, {-100, -100}};
    for (const auto& c : cases) {
        const int b = c[0], k = c[1];
        const double f = std::tan(((k == 100 ? 99.9 : k) + 100.0) / 200.0 * std::numbers::pi / 2);
        auto level = [&](int v) {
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
    EXPECT_THROW(BrightnessContrastPicture(b, 101, 0), Exception);
    EXPECT_THROW(BrightnessContrastPicture(b, 0, -101), Exception);
}

// One thread or sixteen, bands of a few rows or of the whole picture: one result.
TEST(ImageMenuOpsThreadsTest, AnyThreadCountAndBandGiveTheSameBytes) {
    const std::vector<std::pair<const char*, std::function<void(const TBitmap&, TBitmap&, int)>>>
        ops = {
            {"rotate 180",
             [](const TBitmap& s, TBitmap& r, int n) { RotatePicture(s, r, 180, n); }},
            {"crop",
             [](const TBitmap& s, TBitmap& r, int n) { CropPicture(s, r, -7, 11, 300, 150, n); }},
            {"greyscale", [](const TBitmap& s, TBitmap& r, int n) { GreyscalePicture(s, r, n); }},
            {"brightness/contrast", [](const TBitmap& s, TBitmap& r,
                                       int n) { BrightnessContrastPicture(s, r, 12, 34, n); }},
        };
    SetSmallWorkBytes(0);
    for (TPixelFormat pf : AllFormats) {
        TBitmap source;
        Noise(source, 301, 157, pf, 8);
        for (const auto& [name, op] : ops) {
            SetWorkThreads(1);
            TBitmap one;
            op(source, one, 0);
            for (int threads : {3, 16})
                for (int band : {0, 13}) {
                    SetWorkThreads(threads);
                    TBitmap many;
                    op(source, many, band);
                    EXPECT_TRUE(SamePicture(many, one)) << name << ", format " << pf << ", "
                                                        << threads << " threads, bands of " << band;
                }
        }
    }
    SetWorkThreads(0);
    SetSmallWorkBytes(-1);
}

} // namespace
