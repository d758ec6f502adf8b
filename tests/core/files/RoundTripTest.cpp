// Saving then opening: BMP gives back the picture exactly, JPEG within a small error; and the
// files agree pixel for pixel with another program's reading (ImageMagick) both ways.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <random>
#include <string>

#include "bitmap/PixelConversion.h"
#include "bitmap/TBitmap.h"
#include "files/PictureFile.h"

namespace {

struct PictureCase {
    std::string name;
    TPixelFormat format;
    int width, height;
    int paletteSize;   // pf8bit
    bool alpha = true; // pf32bit: the fourth bytes are alpha
};

std::ostream& operator<<(std::ostream& os, const PictureCase& c) {
    return os << c.name;
}

void Fill(TBitmap& b, const PictureCase& c, unsigned seed) {
    b.Allocate(c.width, c.height, c.format);
    std::mt19937 rng(seed);
    if (c.format == pf8bit) {
        std::vector<TPaletteEntry> pal;
        for (int i = 0; i < c.paletteSize; ++i)
            pal.push_back(0xFF000000u | (rng() & 0xFFFFFF));
        b.SetPalette(pal);
    }
    const int bpp = BytesPerPixel(c.format);
    for (int y = 0; y < c.height; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < c.width * bpp; ++x)
            row[x] = c.format == pf8bit ? std::uint8_t(rng() % c.paletteSize) : std::uint8_t(rng());
    }
    b.SetStorage(TStorage{0, c.format == pf32bit && !c.alpha});
}

// Pixels only (not the row padding).
void ExpectSamePixels(const TBitmap& a, const TBitmap& b) {
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
    EXPECT_EQ(a.Palette(), b.Palette());
    const std::size_t n = std::size_t(a.Width()) * BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), n)) << "row " << y;
}

std::vector<PictureCase> Pictures() {
    return {{"Palette1", pf8bit, 5, 3, 1},       {"Palette16", pf8bit, 7, 4, 16},
            {"Palette256", pf8bit, 33, 9, 256},  {"Rgb24Odd", pf24bit, 13, 7, 0},
            {"Rgb24Wide", pf24bit, 301, 2, 0},   {"Bgra32", pf32bit, 9, 11, 0, true},
            {"Bgrx32", pf32bit, 9, 11, 0, false}};
}

class BmpRoundTripTest : public testing::TestWithParam<PictureCase> {};

TEST_P(BmpRoundTripTest, SaveThenOpenGivesThePictureBack) {
    QTemporaryDir dir;
    TBitmap pic, back;
    Fill(pic, GetParam(), 7);
    QString path = dir.filePath("pic.bmp");
    SavePicture(path, 1, pic);
    LoadPicture(path, 1, back);
    CompletePalette(pic); // as opening does with a short palette
    ExpectSamePixels(pic, back);
    // A 32-bit picture comes back as it went: with its alpha, or with fourth bytes that are
    // none (they are kept as they are all the same).
    EXPECT_EQ(back.Storage().NoAlpha, GetParam().format == pf32bit && !GetParam().alpha);
}

// ImageMagick's reading of a file as 8-bit RGBA, or empty when it is not installed.
QByteArray MagickRgba(const QString& file) {
    QString convert = QStandardPaths::findExecutable("convert");
    if (convert.isEmpty())
        return {};
    QProcess p;
    p.start(convert, {file, "-depth", "8", "rgba:-"});
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// tolerance: ImageMagick widens 5- and 6-bit channels by repeating their bits, where we round
// (v * 255 + m / 2) / m, a difference of at most one level; its 4-bit channels it only shifts
// (so 15 reads as 240, not 255).
void ExpectSameAsMagick(const TBitmap& pic, const QByteArray& rgba, int tolerance = 0,
                        bool withAlpha = true) {
    ASSERT_EQ(rgba.size(), qsizetype(pic.Width()) * pic.Height() * 4);
    const auto* p = reinterpret_cast<const std::uint8_t*>(rgba.constData());
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x, p += 4) {
            TPaletteEntry c = pic.PixelColor(x, y);
            std::uint32_t theirs = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 |
                                   std::uint32_t(p[1]) << 8 | p[2];
            if (tolerance == 0 && withAlpha) {
                ASSERT_EQ(c, theirs) << std::hex << "pixel " << std::dec << x << "," << y;
                continue;
            }
            for (int s : {0, 8, 16, 24}) {
                if (s == 24 && !withAlpha)
                    continue;
                ASSERT_LE(std::abs(int((c >> s) & 255) - int((theirs >> s) & 255)), tolerance)
                    << std::hex << c << " vs " << theirs << " at " << std::dec << x << "," << y;
            }
        }
}

TEST_P(BmpRoundTripTest, AnotherProgramReadsTheSamePixels) {
    QTemporaryDir dir;
    TBitmap pic;
    Fill(pic, GetParam(), 11);
    QString path = dir.filePath("pic.bmp");
    SavePicture(path, 1, pic);
    QByteArray rgba = MagickRgba(path);
    if (rgba.isEmpty())
        GTEST_SKIP() << "ImageMagick convert is not available";
    if (GetParam().format != pf32bit || GetParam().alpha) {
        ExpectSameAsMagick(pic, rgba);
        return;
    }
    // Without alpha the file is plain 32-bit, whose fourth bytes the format leaves unused;
    // ImageMagick 6 reads them as alpha when they are not all zero, so only the colours are
    // compared here (Qt's reader, which sees them opaque, is checked in AlphaTest).
    ExpectSameAsMagick(pic, rgba, 0, false);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BmpRoundTripTest, testing::ValuesIn(Pictures()),
                         [](const auto& info) { return info.param.name; });

// Files that ImageMagick writes in the variants it knows; our reading must equal its own.
struct MagickVariant {
    std::string name;
    QStringList options; // between the input and the output
    QString output;      // with the format prefix
    int tolerance = 0;
    bool withAlpha = true; // 16-bit files open as pf24bit, without alpha
};

class BmpFromMagickTest : public testing::TestWithParam<MagickVariant> {};

TEST_P(BmpFromMagickTest, ReadsWhatAnotherProgramWrote) {
    QString convert = QStandardPaths::findExecutable("convert");
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick convert is not available";
    QTemporaryDir dir;
    TBitmap source;
    Fill(source, {"src", pf32bit, 23, 9, 0}, 5);
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            source.ScanLine(y)[4 * x + 3] = std::uint8_t(x * 11); // a varied alpha
    QString in = dir.filePath("in.bmp");
    SavePicture(in, 1, source);
    QString out = dir.filePath("out.bmp");
    QStringList args = {in};
    args << GetParam().options << GetParam().output.arg(out);
    ASSERT_EQ(QProcess::execute(convert, args), 0);
    TBitmap ours;
    LoadPicture(out, 1, ours);
    ExpectSameAsMagick(ours, MagickRgba(out), GetParam().tolerance, GetParam().withAlpha);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, BmpFromMagickTest,
    testing::Values(
        MagickVariant{"Bmp3_24", {"-alpha", "off"}, "BMP3:%1"},
        MagickVariant{"Bmp2_24", {"-alpha", "off"}, "BMP2:%1"},
        MagickVariant{"Bmp_32Alpha", {}, "BMP:%1"},
        MagickVariant{"Rgb565", {"-alpha", "off", "-define", "bmp:subtype=RGB565"}, "BMP:%1", 1},
        MagickVariant{"Rgb555", {"-alpha", "off", "-define", "bmp:subtype=RGB555"}, "BMP:%1", 1},
        MagickVariant{"Argb4444", {"-define", "bmp:subtype=ARGB4444"}, "BMP:%1", 16, false},
        MagickVariant{
            "Palette16", {"-alpha", "off", "-colors", "16", "-type", "Palette"}, "BMP3:%1"},
        MagickVariant{"Rle8",
                      {"-alpha", "off", "-colors", "200", "-type", "Palette", "-compress", "RLE"},
                      "BMP3:%1"},
        MagickVariant{"Mono", {"-alpha", "off", "-monochrome"}, "BMP3:%1"}),
    [](const auto& info) { return info.param.name; });

// A smooth picture: JPEG keeps it within a few levels.
void FillSmooth(TBitmap& b, TPixelFormat pf, int w, int h) {
    b.Allocate(w, h, pf);
    if (pf == pf8bit) {
        std::vector<TPaletteEntry> pal;
        for (std::uint32_t i = 0; i < 256; ++i)
            pal.push_back(0xFF000000u | i << 16 | (255 - i) << 8 | (i / 2));
        b.SetPalette(pal);
    }
    const int bpp = BytesPerPixel(pf);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = row + x * bpp;
            if (pf == pf8bit) {
                p[0] = std::uint8_t((x + y) * 255 / (w + h));
                continue;
            }
            p[0] = std::uint8_t(x * 255 / w);
            p[1] = std::uint8_t(y * 255 / h);
            p[2] = std::uint8_t((x + y) * 127 / (w + h) + 64);
            if (bpp == 4)
                p[3] = 0xFF; // opaque: transparent parts are flattened (JpegFlattenTest)
        }
    }
}

class JpegRoundTripTest : public testing::TestWithParam<TPixelFormat> {};

TEST_P(JpegRoundTripTest, StaysWithinASmallError) {
    QTemporaryDir dir;
    TBitmap pic, back;
    FillSmooth(pic, GetParam(), 96, 64);
    QString path = dir.filePath("pic.jpg");
    SavePicture(path, 2, pic);
    LoadPicture(path, 2, back);
    ASSERT_EQ(back.PixelFormat(), pf24bit); // always saved as colour
    ASSERT_EQ(back.Width(), 96);
    ASSERT_EQ(back.Height(), 64);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            TPaletteEntry a = pic.PixelColor(x, y), b = back.PixelColor(x, y);
            for (int s : {0, 8, 16}) {
                int d = std::abs(int((a >> s) & 255) - int((b >> s) & 255));
                total += d;
                worst = std::max(worst, d);
            }
        }
    EXPECT_LT(total / (96 * 64 * 3), 2.0);
    EXPECT_LE(worst, 16);
}

INSTANTIATE_TEST_SUITE_P(Formats, JpegRoundTripTest, testing::Values(pf8bit, pf24bit, pf32bit));

// JPEG has no alpha: a picture with transparent parts is saved as it looks over white paper,
// never in the colours its transparent pixels hide. Each column holds dark red at one alpha.
TEST(JpegFlattenTest, TransparentPartsAreSavedOverWhite) {
    struct Column {
        std::uint8_t alpha;
        int red, green; // expected after flattening (blue as green)
    };
    const std::vector<Column> columns = {{0, 255, 255}, {255, 128, 0}, {128, 191, 127}};
    TBitmap pic, back;
    pic.Allocate(48, 16, pf32bit);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x) {
            std::uint8_t* p = pic.ScanLine(y) + 4 * x;
            p[0] = 0, p[1] = 0, p[2] = 128, p[3] = columns[std::size_t(x / 16)].alpha;
        }
    QTemporaryDir dir;
    const QString path = dir.filePath("flat.jpg");
    SavePicture(path, PictureJpeg, pic);
    LoadPicture(path, PictureJpeg, back);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(int(columns[i].alpha));
        const TPaletteEntry c = back.PixelColor(int(i) * 16 + 8, 8);
        EXPECT_NEAR(int((c >> 16) & 255), columns[i].red, 6);
        EXPECT_NEAR(int((c >> 8) & 255), columns[i].green, 6);
        EXPECT_NEAR(int(c & 255), columns[i].green, 6);
    }
    EXPECT_EQ(pic.PixelColor(8, 8) & 0xFF000000u, 0u) << "the picture keeps its alpha";
}

TEST(JpegWrite, IsBaselineThreeComponentQuality90) {
    QTemporaryDir dir;
    TBitmap pic;
    FillSmooth(pic, pf8bit, 40, 30);
    QString path = dir.filePath("palette.jpg");
    SavePicture(path, 2, pic);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // Walk the markers up to the first scan: exactly one frame header, SOF0 (baseline), with
    // three components, and the luminance table that quality 90 gives (its first entry 3).
    int frames = 0, components = 0, firstLumaEntry = -1;
    std::size_t i = 2;
    while (i + 4 <= std::size_t(bytes.size()) && b[i] == 0xFF && b[i + 1] != 0xDA) {
        const int marker = b[i + 1];
        const std::size_t len = std::size_t(b[i + 2]) << 8 | b[i + 3];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC) {
            ++frames;
            EXPECT_EQ(marker, 0xC0);
            components = b[i + 9];
        }
        if (marker == 0xDB && (b[i + 4] & 0x0F) == 0)
            firstLumaEntry = b[i + 5];
        i += 2 + len;
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(components, 3);
    EXPECT_EQ(firstLumaEntry, 3); // (16 * 20 + 50) / 100 at quality 90
}

} // namespace
