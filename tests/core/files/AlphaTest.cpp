// 32-bit pictures are saved in the form they came in: one whose fourth bytes are unused (a
// BMP without an alpha mask) as a plain 32-bit BMP, fourth bytes as they are, and as an RGB
// PNG; one with real alpha (an alpha mask, a PNG with alpha) with an alpha mask and as an
// RGBA PNG. Qt's own readers check what other programs see in the saved files.

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BmpTestFile.h"
#include "bitmap/TBitmap.h"
#include "files/PictureFile.h"

namespace {

using bmptest::BmpFile;
using bmptest::Rows;

std::uint32_t U32(const QByteArray& b, int at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

BmpFile Bmp32(std::uint32_t headerSize, std::uint32_t compression, std::vector<std::uint32_t> masks,
              std::vector<std::uint32_t> pixels) {
    BmpFile f;
    f.headerSize = headerSize;
    f.width = int(pixels.size());
    f.height = 1;
    f.bitCount = 32;
    f.compression = compression;
    f.masks = std::move(masks);
    f.pixels = Rows(32, {pixels});
    return f;
}

struct AlphaCase {
    const char* name;
    std::function<void(const QString& path)> make;
    bool alpha; // the picture has real alpha
};

void PrintTo(const AlphaCase& c, std::ostream* os) {
    *os << c.name;
}

class AlphaFormTest : public ::testing::TestWithParam<AlphaCase> {
  protected:
    QTemporaryDir dir;
};

TEST_P(AlphaFormTest, OpenedPictureIsSavedInItsOwnForm) {
    const AlphaCase& c = GetParam();
    const QString in = dir.filePath("in"), bmp = dir.filePath("out.bmp"),
                  png = dir.filePath("out.png");
    c.make(in);
    TBitmap pic;
    LoadPicture(in, PictureBmp, pic);
    ASSERT_EQ(pic.PixelFormat(), pf32bit);
    EXPECT_EQ(pic.Storage().NoAlpha, !c.alpha);

    SavePicture(bmp, PictureBmp, pic);
    const QByteArray file = ReadAll(bmp);
    ASSERT_GE(file.size(), 54);
    EXPECT_EQ(U32(file, 28) & 0xFFFF, 32u); // bits per pixel
    if (c.alpha) {
        EXPECT_GE(U32(file, 14), 108u); // a V4 or V5 header, with
        EXPECT_EQ(U32(file, 30), 3u);   // bit fields
        EXPECT_EQ(U32(file, 66), 0xFF000000u) << "no alpha mask";
    } else {
        EXPECT_EQ(U32(file, 14), 40u); // the plain header
        EXPECT_EQ(U32(file, 30), 0u);  // BI_RGB
    }
    // The pixels, fourth bytes included, are the picture's (rows bottom-up, one here per row).
    const int offset = int(U32(file, 10));
    for (int y = 0; y < pic.Height(); ++y)
        EXPECT_EQ(0, std::memcmp(file.constData() + offset + (pic.Height() - 1 - y) * pic.Stride(),
                                 pic.ScanLine(y), std::size_t(pic.Width()) * 4))
            << "row " << y;

    // What another reader sees: the alpha, or opaque colours.
    for (const QString& saved : {bmp, png}) {
        if (saved == png)
            SavePicture(png, PicturePng, pic);
        QImage theirs(saved);
        ASSERT_FALSE(theirs.isNull()) << saved.toStdString();
        EXPECT_EQ(theirs.hasAlphaChannel(), c.alpha) << saved.toStdString();
        theirs = theirs.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < pic.Height(); ++y)
            for (int x = 0; x < pic.Width(); ++x) {
                const TPaletteEntry ours = pic.PixelColor(x, y);
                const QRgb seen = theirs.pixel(x, y);
                EXPECT_EQ(seen & 0xFFFFFFu, ours & 0xFFFFFFu) << saved.toStdString();
                EXPECT_EQ(qAlpha(seen), c.alpha ? int(ours >> 24) : 255) << saved.toStdString();
            }
    }
    // The PNG's colour type: RGB (2) or RGB with alpha (6).
    EXPECT_EQ(int(std::uint8_t(ReadAll(png)[25])), c.alpha ? 6 : 2);

    // And opened again, the picture is as it was.
    TBitmap back;
    LoadPicture(bmp, PictureBmp, back);
    EXPECT_EQ(back.Storage().NoAlpha, !c.alpha);
    for (int y = 0; y < pic.Height(); ++y)
        EXPECT_EQ(0, std::memcmp(back.ScanLine(y), pic.ScanLine(y), std::size_t(pic.Width()) * 4));
}

const std::vector<std::uint32_t> MixedFourthBytes = {0x80112233, 0x00FFFFFF, 0x12345678,
                                                     0xFF000000};

INSTANTIATE_TEST_SUITE_P(
    Files, AlphaFormTest,
    ::testing::Values(
        AlphaCase{"Rgb32FourthBytesUsed",
                  [](const QString& p) { WriteAll(p, Bmp32(40, 0, {}, MixedFourthBytes).Build()); },
                  false},
        AlphaCase{"Rgb32FourthBytesZero",
                  [](const QString& p) {
                      WriteAll(p, Bmp32(40, 0, {}, {0x00112233, 0x00FFFFFF}).Build());
                  },
                  false},
        AlphaCase{
            "BitfieldsWithoutAlphaMask",
            [](const QString& p) {
                WriteAll(
                    p,
                    Bmp32(40, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}, MixedFourthBytes).Build());
            },
            false},
        AlphaCase{"V4AlphaMask",
                  [](const QString& p) {
                      WriteAll(p, Bmp32(108, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                                        MixedFourthBytes)
                                      .Build());
                  },
                  true},
        AlphaCase{"AlphaBitfields",
                  [](const QString& p) {
                      WriteAll(p, Bmp32(40, 6, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                                        MixedFourthBytes)
                                      .Build());
                  },
                  true},
        AlphaCase{"Argb4444",
                  [](const QString& p) {
                      BmpFile f;
                      f.headerSize = 40;
                      f.width = 3;
                      f.height = 1;
                      f.bitCount = 16;
                      f.compression = 3;
                      f.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
                      f.compression = 6;
                      f.pixels = Rows(16, {{0xF123, 0x0FFF, 0x8888}});
                      WriteAll(p, f.Build());
                  },
                  true},
        AlphaCase{"PngWithAlpha",
                  [](const QString& p) {
                      QImage img(3, 2, QImage::Format_ARGB32);
                      img.fill(qRgba(10, 20, 30, 40));
                      img.setPixel(1, 1, qRgba(200, 100, 0, 255));
                      ASSERT_TRUE(QImageWriter(p, "png").write(img));
                  },
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture made 32-bit by conversion has no alpha: it is saved plain.
TEST(AlphaConversionTest, PictureConvertedTo32BitsHasNoAlpha) {
    TBitmap b;
    b.Allocate(4, 2, pf24bit);
    b.SetPixelFormat(pf32bit);
    EXPECT_TRUE(b.Storage().NoAlpha);
    b.SetPixelFormat(pf24bit);
    EXPECT_FALSE(b.Storage().NoAlpha);
}

} // namespace
