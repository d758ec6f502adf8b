// Reduce Colours: never more entries than asked for, black and white for two, a picture of few
// colours kept exactly, alpha kept, the saved depth recorded, any thread count one result, and
// on two pictures a quality at least that of ImageMagick's -colors with the same dithering.

#include "ops/PictureOps.h"

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/TBitmap.h"
#include "ops/Operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

void Put(TBitmap& b, int x, int y, int r, int g, int bl, int a = 255) {
    std::uint8_t* p = b.ScanLine(y) + std::ptrdiff_t{x} * BytesPerPixel(b.PixelFormat());
    p[0] = std::uint8_t(bl);
    p[1] = std::uint8_t(g);
    p[2] = std::uint8_t(r);
    if (b.PixelFormat() == pf32bit)
        p[3] = std::uint8_t(a);
}

// Two 128 x 96 pictures: 0 smooth gradients of every hue, 1 three shaded discs on a sky with
// noise. The same integer rules wrote the PPM files ImageMagick was measured on (References).
void Fixture(TBitmap& b, int kind) {
    const int w = 128, h = 96;
    b.Allocate(w, h, pf24bit);
    std::uint64_t seed = 12345;
    struct Disc {
        int cx, cy, radius, r, g, b;
    };
    const Disc discs[] = {
        {30, 30, 22, 220, 60, 40}, {80, 50, 30, 40, 180, 70}, {60, 80, 15, 250, 220, 90}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r, g, bl;
            if (kind == 0) {
                r = x * 255 / (w - 1);
                g = y * 255 / (h - 1);
                bl = (x + y) * 3 % 256;
            } else {
                seed = (seed * 1103515245 + 12345) % (std::uint64_t{1} << 31);
                const int n = int((seed >> 16) % 25) - 12;
                r = 40 + y * 120 / h, g = 90 + y * 100 / h, bl = 200 - y * 60 / h;
                for (const Disc& d : discs)
                    if ((x - d.cx) * (x - d.cx) + (y - d.cy) * (y - d.cy) <= d.radius * d.radius) {
                        const int shade = ((x - d.cx) + (y - d.cy)) * 2;
                        r = d.r - shade, g = d.g - shade, bl = d.b - shade;
                    }
                r = std::clamp(r + n, 0, 255), g = std::clamp(g + n, 0, 255),
                bl = std::clamp(bl + n, 0, 255);
            }
            Put(b, x, y, r, g, bl);
        }
}

// The colour of pixel (x, y) as 0xAARRGGBB.
std::uint32_t ColourAt(const TBitmap& b, int x, int y) {
    if (b.PixelFormat() == pf8bit)
        return b.Palette().at(b.ScanLine(y)[x]);
    const std::uint8_t* p = b.ScanLine(y) + std::ptrdiff_t{x} * BytesPerPixel(b.PixelFormat());
    const std::uint32_t a = b.PixelFormat() == pf32bit ? p[3] : 255;
    return a << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// The PSNR over R, G and B of every pixel, as ImageMagick's figures below were worked out.
double Psnr(const TBitmap& a, const TBitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const std::uint32_t p = ColourAt(a, x, y), q = ColourAt(b, x, y);
            for (int s = 0; s < 24; s += 8) {
                const double d = double(p >> s & 255) - double(q >> s & 255);
                sum += d * d;
            }
        }
    const double mse = sum / (3.0 * a.Width() * a.Height());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// A reduced picture: a palette picture of at most n entries, every pixel's index within them.
void ExpectReduced(const TBitmap& r, int n) {
    ASSERT_EQ(r.PixelFormat(), pf8bit);
    ASSERT_LE(int(r.Palette().size()), n);
    ASSERT_GE(r.Palette().size(), 1u);
    EXPECT_EQ(r.Storage().BitsPerPixel, n == 2 ? 1 : n == 16 ? 4 : 8);
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x)
            ASSERT_LT(r.ScanLine(y)[x], r.Palette().size()) << x << "," << y;
}

// ImageMagick 6.9.11 (Q16) on the fixtures written as binary PPM, `convert fixK.ppm +dither
// -colors N out.ppm` and `convert fixK.ppm -dither FloydSteinberg -colors N out.ppm`, the PSNR of
// out.ppm against fixK.ppm worked out as Psnr does (R, G and B of every pixel, peak 255).
struct TReference {
    int Kind, Colours;
    bool Dither;
    double ImageMagickPsnr;
};
const TReference References[] = {
    {0, 16, false, 19.509}, {0, 16, true, 17.281}, {0, 256, false, 31.831}, {0, 256, true, 29.529},
    {1, 16, false, 25.050}, {1, 16, true, 21.695}, {1, 256, false, 42.719}, {1, 256, true, 40.840},
};

TEST(ReduceColoursTest, AtLeastImageMagicksQualityWithNoMoreColoursThanAsked) {
    for (const TReference& ref : References) {
        TBitmap picture, reduced;
        Fixture(picture, ref.Kind);
        ReduceColoursPicture(picture, reduced, ref.Colours, ref.Dither);
        ExpectReduced(reduced, ref.Colours);
        const double psnr = Psnr(picture, reduced);
        EXPECT_GE(psnr, ref.ImageMagickPsnr)
            << "fixture " << ref.Kind << ", " << ref.Colours << " colours, dither " << ref.Dither;
        std::printf("fixture %d, %d colours, dither %d: PSNR %.3f (ImageMagick %.3f)\n", ref.Kind,
                    ref.Colours, int(ref.Dither), psnr, ref.ImageMagickPsnr);
    }
}

// Two colours are black and white: without dithering each pixel by its luma against 128, with
// dithering a flat grey keeps its lightness on average.
TEST(ReduceColoursTest, TwoColoursAreBlackAndWhiteByLuma) {
    TBitmap picture, reduced;
    Fixture(picture, 1);
    ReduceColoursPicture(picture, reduced, 2, false);
    ExpectReduced(reduced, 2);
    EXPECT_EQ(reduced.Palette(), (std::vector<TPaletteEntry>{0xFF000000u, 0xFFFFFFFFu}));
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint32_t c = ColourAt(picture, x, y);
            const int luma =
                (299 * int(c >> 16 & 255) + 587 * int(c >> 8 & 255) + 114 * int(c & 255)) / 1000;
            ASSERT_EQ(reduced.ScanLine(y)[x], luma >= 128 ? 1 : 0) << x << "," << y;
        }
    for (int grey : {0, 64, 128, 200, 255}) {
        TBitmap flat, dithered;
        flat.Allocate(64, 64, pf24bit);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                Put(flat, x, y, grey, grey, grey);
        ReduceColoursPicture(flat, dithered, 2, true);
        ExpectReduced(dithered, 2);
        int white = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                white += dithered.ScanLine(y)[x];
        EXPECT_NEAR(white * 255.0 / 4096, grey, 2.0) << "grey " << grey;
    }
}

// A picture with no more colours than asked keeps exactly its own, alpha with them, in every
// pixel format; a palette picture's unused entries do not count.
TEST(ReduceColoursTest, APictureOfFewColoursKeepsThemExactly) {
    const std::uint32_t colours[] = {0xFF102030u, 0xFFFFFFFFu, 0x80FF0000u, 0x00000000u,
                                     0xFF00FF00u, 0xFF0000FEu, 0xFF0000FFu, 0x40123456u};
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit})
        for (bool dither : {false, true}) {
            TBitmap picture;
            picture.Allocate(23, 17, pf);
            if (pf == pf8bit) {
                std::vector<TPaletteEntry> palette(256, 0xFF777777u);
                std::copy(std::begin(colours), std::end(colours), palette.begin());
                picture.SetPalette(palette);
            }
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 23; ++x) {
                    const std::uint32_t c = colours[(x * 3 + y * 5) % 8];
                    if (pf == pf8bit)
                        picture.ScanLine(y)[x] = std::uint8_t((x * 3 + y * 5) % 8);
                    else
                        Put(picture, x, y, int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255),
                            int(c >> 24));
                }
            TBitmap reduced;
            ReduceColoursPicture(picture, reduced, 16, dither);
            ExpectReduced(reduced, 16);
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 23; ++x) {
                    std::uint32_t want = ColourAt(picture, x, y);
                    ASSERT_EQ(ColourAt(reduced, x, y), want)
                        << "format " << pf << ", dither " << dither << " at " << x << "," << y;
                }
        }
}

// Pictures of many colours in each format: alpha is reduced with the colours, so clear and
// opaque parts stay apart; one thread or sixteen, one result.
TEST(ReduceColoursTest, EveryFormatAndAnyThreadCountGiveOneResult) {
    SetSmallWorkBytes(0);
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap picture;
        picture.Allocate(151, 77, pf);
        std::mt19937 gen(3);
        if (pf == pf8bit) {
            std::vector<TPaletteEntry> palette(256);
            for (TPaletteEntry& e : palette)
                e = gen() | 0xFF000000u;
            picture.SetPalette(palette);
        }
        for (int y = 0; y < 77; ++y)
            for (int x = 0; x < 151; ++x) {
                if (pf == pf8bit) {
                    picture.ScanLine(y)[x] = std::uint8_t(gen());
                    continue;
                }
                // The left half opaque, the right half clear.
                Put(picture, x, y, x * 255 / 150, y * 255 / 76, int(gen() % 64),
                    x < 75 ? 255 : int(gen() % 4));
            }
        for (int n : {2, 16, 256})
            for (bool dither : {false, true}) {
                SetWorkThreads(1);
                TBitmap one;
                ReduceColoursPicture(picture, one, n, dither);
                ExpectReduced(one, n);
                if (pf == pf32bit && n > 2)
                    for (int y = 0; y < 77; ++y) {
                        EXPECT_EQ(ColourAt(one, 10, y) >> 24, 255u);
                        EXPECT_LT(ColourAt(one, 140, y) >> 24, 40u);
                    }
                for (int threads : {3, 16}) {
                    SetWorkThreads(threads);
                    TBitmap many;
                    ReduceColoursPicture(picture, many, n, dither);
                    EXPECT_EQ(many.Palette(), one.Palette()) << pf << " " << n << " " << threads;
                    for (int y = 0; y < 77; ++y)
                        ASSERT_EQ(std::memcmp(many.ScanLine(y), one.ScanLine(y), one.Stride()), 0)
                            << "format " << pf << ", " << n << " colours, dither " << dither << ", "
                            << threads << " threads, row " << y;
                }
            }
    }
    SetWorkThreads(0);
    SetSmallWorkBytes(-1);
}

TEST(ReduceColoursTest, TheOptionTakesTwoSixteenOr256AndDither) {
    const TOperation* op = OperationNamed("reduce-colours");
    ASSERT_NE(op, nullptr);
    const TOperationOption& option = op->Options.at(0);
    EXPECT_EQ(OptionArgs(*op, option, "16").Values, (std::vector<int>{16, 0}));
    EXPECT_EQ(OptionArgs(*op, option, "256:dither").Values, (std::vector<int>{256, 1}));
    EXPECT_EQ(OptionArgs(*op, option, "2").Values, (std::vector<int>{2, 0}));
    for (const char* bad : {"3", "0", "257", "16:", "16:fs", "", "x", "256:dither:1"})
        EXPECT_THROW(OptionArgs(*op, option, bad), TOptionError) << bad;
    TBitmap b, r;
    b.Allocate(4, 4, pf24bit);
    EXPECT_THROW(ReduceColoursPicture(b, r, 8, false), Exception);
}

} // namespace
