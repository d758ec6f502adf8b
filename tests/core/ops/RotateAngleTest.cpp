// Rotation by any angle against the rule worked out in double precision: the canvas's size,
// each new pixel's centre turned back about both centres and the picture sampled there by the
// Catmull-Rom kernel on the fill colour; whole quarter turns exact; one result whatever the
// threads; a cancel leaves the picture alone.

#include "ops/PictureOps.h"

#include "base/Exception.h"
#include "base/Parallel.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "ops/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

// The seed fixes the picture, so a failure repeats on the next run. Palette entries are forced
// opaque, while the fourth byte of a 32-bit pixel is random like the rest, which gives the alpha
// cases every kind of weight.
void Noise(TBitmap& b, int w, int h, TPixelFormat pf, unsigned seed) {
    b.Allocate(w, h, pf);
    std::mt19937 gen(seed);
    if (pf == pf8bit) {
        std::vector<TPaletteEntry> palette(256);
        for (TPaletteEntry& e : palette)
            e = gen() | 0xFF000000u;
        b.SetPalette(palette);
    }
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w * BytesPerPixel(pf); ++i)
            b.ScanLine(r)[i] = std::uint8_t(gen());
}

// The kernel as a function of the distance from the tap.
double CatmullRom(double x) {
    x = std::fabs(x);
    // The two pieces meet at 0 for x = 1, and the outer one ends at 0 for x = 2. Halfway between
    // two taps the weights are 0.5625 twice and -0.0625 twice, which add up to 1, so a flat area
    // keeps its value.
    if (x < 1)
        return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2)
        return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

struct TSample {
    double c[4]; // blue, green, red, alpha (0 to 255), colours not premultiplied
};

// The rule in double precision: pixel (x, y) of the turned picture, the picture taken as lying
// on the opaque fill colour; with alpha (unless the fourth byte is not alpha) the colours are
// weighted by it.
TSample Reference(const TBitmap& src, int hundredths, std::uint32_t fill, int newW, int newH, int x,
                  int y) {
    const double a = hundredths / 100.0 * std::numbers::pi / 180.0;
    // Pixel centres lie at half coordinates, so both the offset here and the tap positions below
    // add 0.5. Leaving it out of one of them would shift the picture by half a pixel.
    const double dx = x + 0.5 - newW / 2.0, dy = y + 0.5 - newH / 2.0;
    // Clockwise on the screen: the source point is the new one turned back.
    const double u = src.Width() / 2.0 + std::cos(a) * dx + std::sin(a) * dy;
    // At 90 degrees this becomes v = H / 2 - dx, so the right side of the new picture comes from
    // the top of the source.
    const double v = src.Height() / 2.0 - std::sin(a) * dx + std::cos(a) * dy;
    const bool alpha = src.PixelFormat() == pf32bit && !src.Storage().NoAlpha;
    double sum[4] = {0, 0, 0, 0};
    // The kernel reaches less than two pixels either way, so floor - 2 to floor + 2 would do; the
    // extra tap on each side has weight 0 and is skipped.
    for (int j = int(std::floor(v)) - 3; j <= int(std::floor(v)) + 3; ++j)
        for (int i = int(std::floor(u)) - 3; i <= int(std::floor(u)) + 3; ++i) {
            const double w = CatmullRom(u - (i + 0.5)) * CatmullRom(v - (j + 0.5));
            if (w == 0)
                continue;
            double p[4];
            // Taps off the picture read the opaque fill, so edge pixels blend into it instead of
            // repeating the border.
            if (i < 0 || j < 0 || i >= src.Width() || j >= src.Height()) {
                p[0] = fill & 0xFF, p[1] = fill >> 8 & 0xFF, p[2] = fill >> 16 & 0xFF, p[3] = 255;
            } else {
                const TPaletteEntry e = src.PixelColor(i, j);
                for (int k = 0; k < 4; ++k)
                    p[k] = e >> (8 * k) & 0xFF;
            }
            // Weighting by alpha keeps the colour of clear pixels from bleeding into their
            // neighbours. Without alpha, the fourth byte is summed below like a plain channel.
            const double weight = alpha ? w * p[3] / 255 : w;
            for (int k = 0; k < 3; ++k)
                sum[k] += weight * p[k];
            sum[3] += w * p[3];
        }
    TSample s;
    // Divides the alpha weight out again. An opaque tap of blue 200 and a clear one, each of
    // weight 0.5, give sum[0] = 100 and sum[3] = 127.5, and 100 * 255 / 127.5 is 200, not a
    // darkened 100.
    for (int k = 0; k < 3; ++k)
        s.c[k] = alpha ? (sum[3] > 0 ? sum[k] * 255 / sum[3] : 0) : sum[k];
    s.c[3] = sum[3];
    // The kernel's negative weights can push a sum below 0 or above 255 beside a sharp edge.
    // Clamping comes after the division, which needs the unclamped alpha.
    for (double& c : s.c)
        c = std::clamp(c, 0.0, 255.0);
    return s;
}

// The angle is in hundredths of a degree, positive clockwise, and the fill is 0xRRGGBB with no
// alpha byte, as the exact comparison in the test relies on.
struct Case {
    TPixelFormat format;
    bool noAlpha;
    int hundredths;
    std::uint32_t fill;
};

class RotateAngleTest : public ::testing::TestWithParam<Case> {};

TEST_P(RotateAngleTest, IsWithinOneLevelOfTheDoubleReference) {
    const Case c = GetParam();
    TBitmap source;
    // The size 41 x 29 is written out again in the expected canvas size and in the centre 20.5,
    // 14.5 below, so they must change together.
    Noise(source, 41, 29, c.format, 7);
    if (c.noAlpha)
        source.SetStorage({32, true});
    TBitmap turned;
    RotatePictureBy(source, turned, c.hundredths, c.fill);
    const double a = c.hundredths / 100.0 * std::numbers::pi / 180.0;
    // The canvas is the box around the turned picture, rounded up to whole pixels: at 45 degrees
    // both sides are (41 + 29) * 0.7071 = 49.5, so 50.
    const int w = int(std::ceil(41 * std::fabs(std::cos(a)) + 29 * std::fabs(std::sin(a))));
    const int h = int(std::ceil(41 * std::fabs(std::sin(a)) + 29 * std::fabs(std::cos(a))));
    ASSERT_EQ(turned.Width(), w);
    ASSERT_EQ(turned.Height(), h);
    // Blended colours need not be in the palette, so a palette picture comes back as 24-bit.
    ASSERT_EQ(turned.PixelFormat(), c.format == pf8bit ? pf24bit : c.format);
    const bool alpha = c.format == pf32bit && !c.noAlpha;
    const int channels = c.format == pf32bit ? 4 : 3;
    int worst = 0, fillOnly = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TSample want = Reference(source, c.hundredths, c.fill, w, h, x, y);
            const TPaletteEntry got = turned.PixelColor(x, y);
            for (int k = 0; k < channels; ++k) {
                // A colour under (nearly) no alpha has no value to speak of.
                if (alpha && k < 3 && want.c[3] < 1)
                    continue;
                const int diff =
                    std::abs(int(got >> (8 * k) & 0xFF) - int(std::floor(want.c[k] + 0.5)));
                worst = std::max(worst, diff);
                ASSERT_LE(diff, 1) << "pixel " << x << "," << y << " channel " << k;
            }
            // Beyond the picture by more than the kernel's reach: the fill colour exactly.
            const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
            const double u = 20.5 + std::cos(a) * dx + std::sin(a) * dy;
            const double v = 14.5 - std::sin(a) * dx + std::cos(a) * dy;
            // Beyond 1.5 pixels outside the edge no tap with weight falls on the picture; 2.5
            // leaves a pixel to spare. The upper limits are 41 + 2.5 and 29 + 2.5.
            if (u < -2.5 || v < -2.5 || u > 43.5 || v > 31.5) {
                ++fillOnly;
                ASSERT_EQ(got & 0xFFFFFF, c.fill) << "pixel " << x << "," << y;
                if (c.format == pf32bit) {
                    ASSERT_EQ(got >> 24, 255u);
                }
            }
        }
    EXPECT_LE(worst, 1);
    // Near a whole quarter turn the corners are too thin to be sure of a pixel that far out. So
    // 35999, which leaves 8999, is not checked here, while 12345 leaves 3345 and is.
    if (const int m = std::abs(c.hundredths) % 9000; m > 1000 && m < 8000) {
        EXPECT_GT(fillOnly, 0) << "the corners are the fill colour";
    }
}

INSTANTIATE_TEST_SUITE_P(Angles, RotateAngleTest,
                         ::testing::ValuesIn(std::vector<Case>{
                             {pf24bit, false, 300, 0xFFFFFF},
                             {pf24bit, false, -3750, 0x102030},
                             {pf24bit, false, 12345, 0x000000},
                             {pf24bit, false, 35999, 0xABCDEF},
                             {pf24bit, false, 1, 0xFFFFFF},
                             {pf32bit, false, 2500, 0x808080},
                             {pf32bit, false, -17000, 0xFF0000},
                             {pf32bit, true, 4500, 0x00FF00},
                             {pf8bit, false, 600, 0x0000FF},
                         }),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, hence the word for the minus sign, as in 24bit_minus3750.
                             // The fill is not in the name, so two cases that differ only in fill
                             // would clash.
                             const Case& c = info.param;
                             return std::to_string(8 * BytesPerPixel(c.format)) +
                                    (c.noAlpha ? "bitNoAlpha" : "bit") + "_" +
                                    (c.hundredths < 0 ? "minus" : "") +
                                    std::to_string(std::abs(c.hundredths));
                         });

// Same size, format, palette and bytes, with the row padding zero.
bool SamePicture(const TBitmap& a, const TBitmap& b) {
    // Compared first because the loop below reads b's rows by a's height and stride.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
        a.Palette() != b.Palette())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Stride())) != 0)
            return false;
    return true;
}

TEST(RotateAngleExactTest, MultiplesOfNinetyDegreesMoveWholePixelsInTheirFormat) {
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit})
        for (int hundredths : {0, 9000, -9000, 18000, -18000, 27000, -27000, 36000, -36000}) {
            TBitmap source;
            Noise(source, 13, 9, pf, 3);
            TBitmap exact, ours;
            RotatePicture(source, exact, hundredths / 100);
            // The fill must not show up here, since a whole quarter turn leaves no corners to
            // fill. RotatePicture takes whole degrees, so the hundredths are divided by 100.
            RotatePictureBy(source, ours, hundredths, 0x123456);
            EXPECT_TRUE(SamePicture(ours, exact)) << hundredths << " format " << pf;
            EXPECT_EQ(ours.Palette(), source.Palette());
            int w = 0, h = 0;
            RotatedSize(13, 9, hundredths, w, h);
            EXPECT_EQ(w, exact.Width());
            EXPECT_EQ(h, exact.Height());
        }
    TBitmap b;
    Noise(b, 4, 4, pf24bit, 3);
    TBitmap r;
    // A full turn either way is still accepted above; one hundredth more is refused.
    EXPECT_THROW(RotatePictureBy(b, r, 36001, 0), Exception);
    EXPECT_THROW(RotatePictureBy(b, r, -36001, 0), Exception);
}

TEST(RotateAngleExactTest, OneThreadThreeOrSixteenGiveTheSameBytes) {
    SetSmallWorkBytes(0);
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap source;
        Noise(source, 203, 117, pf, 11);
        SetWorkThreads(1);
        TBitmap one;
        RotatePictureBy(source, one, -733, 0x445566);
        for (int threads : {3, 16}) {
            SetWorkThreads(threads);
            TBitmap many;
            RotatePictureBy(source, many, -733, 0x445566);
            EXPECT_TRUE(SamePicture(many, one)) << pf << ", " << threads << " threads";
        }
    }
    // Both settings are made through free functions and would carry over into later tests. The
    // checks above are EXPECT, not ASSERT, so a mismatch still reaches these lines.
    SetWorkThreads(0);
    SetSmallWorkBytes(-1);
}

TEST(RotateAngleExactTest, ReportsItsRowsAndACancelLeavesThePictureAlone) {
    TBitmap picture;
    Noise(picture, 300, 200, pf24bit, 5);
    TBitmap before;
    before.Assign(picture);
    {
        TWork work;
        const TWorkScope scope(&work);
        TBitmap turned;
        RotatePictureBy(picture, turned, 1000, 0xFFFFFF);
        // Progress counts the rows of the new picture, not of the source: 300 * sin 10 + 200 * cos
        // 10 = 249.06, so 250 rows rather than 200. The block ends this scope before the cancelled
        // one begins.
        EXPECT_EQ(work.Total.load(), turned.Height());
        EXPECT_EQ(work.Done.load(), work.Total.load());
    }
    TWork cancelled;
    // Set before the call, so the rotation finds the request already there. The overload without a
    // target works on the picture itself, which is why it has to be compared with the copy
    // afterwards.
    cancelled.Cancelled = true;
    const TWorkScope scope(&cancelled);
    EXPECT_THROW(RotatePictureBy(picture, 1000, 0xFFFFFF), TWorkCancelled);
    EXPECT_TRUE(SamePicture(picture, before));
}

// The AVX2 sums and the baseline ones give the same bits, so no processor changes a byte.
TEST(RotateAngleExactTest, TheBaselineAndAvx2GiveTheSameBytes) {
    if (!KernelIsaAvailable(KernelIsa::Avx2))
        GTEST_SKIP() << "no AVX2 here";
    // Read after the skip, which returns with nothing changed, and put back at the end so that
    // later tests run on the kernels chosen before.
    const KernelIsa saved = ActiveKernelIsa();
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap source;
        Noise(source, 157, 93, pf, 13);
        TBitmap pictures[2];
        for (int k = 0; k < 2; ++k) {
            UseKernelIsa(k == 0 ? KernelIsa::Baseline : KernelIsa::Avx2);
            TBitmap& r = pictures[k];
            RotatePictureBy(source, r, -733, 0x445566);
        }
        EXPECT_TRUE(SamePicture(pictures[0], pictures[1])) << pf;
    }
    UseKernelIsa(saved);
}

} // namespace
