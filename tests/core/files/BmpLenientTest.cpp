// BMP files that other readers take although they are not quite right: RLE runs that pass
// the end of their row (cut there, with a warning), bitmaps without the file header (as the
// clipboard holds them), and the depths the program writes so that other readers take them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "BmpTestFile.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/BmpWriter.h"
#include "files/PictureFile.h"
#include "files/ReadWarnings.h"

using bmptest::BmpFile;

namespace {

BmpFile Palette8(std::int32_t w, std::int32_t h, std::uint32_t compression) {
    BmpFile f;
    f.width = w;
    f.height = h;
    f.bitCount = 8;
    f.compression = compression;
    f.palette = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    return f;
}

struct OverflowCase {
    std::string name;
    BmpFile file;
    // The colours of the bottom row (the file's first), left to right, as 0xRRGGBB.
    std::vector<std::uint32_t> firstRow;
};

std::ostream& operator<<(std::ostream& os, const OverflowCase& c) {
    return os << c.name;
}

class RleOverflowTest : public testing::TestWithParam<OverflowCase> {};

// The run is cut at the row's end, the rest of the picture decoded, and the user told which
// file is damaged and how.
TEST_P(RleOverflowTest, RunIsCutAtTheRowsEndWithAWarning) {
    const OverflowCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = c.file.Build();
    TReadWarnings warnings;
    TBitmap bmp;
    {
        TReadWarningsScope collect(&warnings);
        ReadBmpMemory(bytes.data(), bytes.size(), "hopper.bmp", bmp);
    }
    ASSERT_EQ(bmp.Width(), c.file.width);
    const int bottom = bmp.Height() - 1;
    for (int x = 0; x < bmp.Width(); ++x)
        EXPECT_EQ(bmp.PixelColor(x, bottom) & 0xFFFFFF, c.firstRow[std::size_t(x)]) << x;
    // The next row is decoded after the damaged one.
    if (bmp.Height() > 1) {
        EXPECT_EQ(bmp.PixelColor(0, bottom - 1) & 0xFFFFFF, 0x0000FFu);
    }
    ASSERT_EQ(warnings.Lines.size(), 1u);
    EXPECT_NE(warnings.Lines[0].find("hopper.bmp"), std::string::npos) << warnings.Lines[0];
    EXPECT_NE(warnings.Lines[0].find("past the end of"), std::string::npos) << warnings.Lines[0];
}

std::vector<OverflowCase> OverflowCases() {
    auto rle8 = [](std::int32_t w, std::int32_t h, std::vector<std::uint8_t> data) {
        BmpFile f = Palette8(w, h, 1);
        f.pixels = std::move(data);
        return f;
    };
    BmpFile rle24;
    rle24.headerSize = 64;
    rle24.width = 3;
    rle24.height = 1;
    rle24.bitCount = 24;
    rle24.compression = 4;
    rle24.pixels = {0x05, 0x00, 0x00, 0xFF, 0x00, 0x01}; // five red pixels in a row of three
    return {
        // Five pixels of colour 2 in a row of four, then a row of colour 4.
        {"EncodedRun",
         rle8(4, 2, {0x05, 0x02, 0x00, 0x00, 0x04, 0x04, 0x00, 0x01}),
         {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
        // A literal run of five in a row of two, then a run of colour 4 in the next row.
        {"LiteralRun",
         rle8(2, 2, {0x00, 0x05, 2, 3, 3, 3, 3, 0, 0x00, 0x00, 0x02, 0x04, 0x00, 0x01}),
         {0xFF0000, 0x00FF00}},
        // A run that starts in the row and a second one past its end, both cut.
        {"RunsAfterTheEnd",
         rle8(4, 2, {0x03, 0x03, 0x06, 0x02, 0x02, 0x01, 0x00, 0x00, 0x04, 0x04, 0x00, 0x01}),
         {0x00FF00, 0x00FF00, 0x00FF00, 0xFF0000}},
        {"Rle24Run", rle24, {0xFF0000, 0xFF0000, 0xFF0000}},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, RleOverflowTest, testing::ValuesIn(OverflowCases()),
                         [](const auto& info) { return info.param.name; });

TEST(RleOverflowTest, WholeFileGivesNoWarning) {
    BmpFile f = Palette8(4, 1, 1);
    f.pixels = {0x04, 0x02, 0x00, 0x01};
    const std::vector<std::uint8_t> bytes = f.Build();
    TReadWarnings warnings;
    TReadWarningsScope collect(&warnings);
    TBitmap bmp;
    ReadBmpMemory(bytes.data(), bytes.size(), "whole.bmp", bmp);
    EXPECT_TRUE(warnings.Lines.empty());
}

struct DibCase {
    std::string name;
    BmpFile file;
};

std::ostream& operator<<(std::ostream& os, const DibCase& c) {
    return os << c.name;
}

class HeaderlessDibTest : public testing::TestWithParam<DibCase> {};

// The bitmap without its first 14 bytes opens under the first entry as the whole file does.
TEST_P(HeaderlessDibTest, OpensByContentAsTheFileWithItsHeader) {
    const std::vector<std::uint8_t> file = GetParam().file.Build();
    const std::vector<std::uint8_t> dib(file.begin() + 14, file.end());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath("clipboard.dib");
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(dib.data()), qint64(dib.size()));
    }
    TBitmap whole, headerless;
    ReadBmpMemory(file.data(), file.size(), "whole.bmp", whole);
    LoadPicture(path, PictureBmp, headerless);
    ASSERT_EQ(headerless.Width(), whole.Width());
    ASSERT_EQ(headerless.Height(), whole.Height());
    EXPECT_EQ(headerless.PixelFormat(), whole.PixelFormat());
    for (int y = 0; y < whole.Height(); ++y)
        for (int x = 0; x < whole.Width(); ++x)
            EXPECT_EQ(headerless.PixelColor(x, y), whole.PixelColor(x, y)) << x << "," << y;
}

std::vector<DibCase> DibCases() {
    BmpFile pal = Palette8(3, 2, 0);
    pal.pixels = {0, 1, 2, 0, 3, 4, 1, 0};
    BmpFile rgb;
    rgb.width = 2;
    rgb.height = -2; // top-down
    rgb.bitCount = 24;
    rgb.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    BmpFile masks; // BI_BITFIELDS with the masks after a 40-byte header
    masks.width = 2;
    masks.height = 1;
    masks.bitCount = 32;
    masks.compression = 3;
    masks.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    masks.pixels = {10, 20, 30, 0, 40, 50, 60, 0};
    BmpFile v5 = masks;
    v5.headerSize = 124;
    v5.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    v5.pixels = {10, 20, 30, 255, 40, 50, 60, 128};
    BmpFile rle = Palette8(4, 1, 1);
    rle.pixels = {0x04, 0x02, 0x00, 0x01};
    return {{"Palette8", pal},
            {"Rgb24TopDown", rgb},
            {"Bitfields32", masks},
            {"V5WithAlpha", v5},
            {"Rle8", rle}};
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderlessDibTest, testing::ValuesIn(DibCases()),
                         [](const auto& info) { return info.param.name; });

// A 2-bit picture is saved at 4 bits, which every reader takes, its colours unchanged.
TEST(BmpDepth, TwoBitPictureIsSavedAtFourBits) {
    BmpFile f;
    f.width = 5;
    f.height = 2;
    f.bitCount = 2;
    f.palette = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    f.pixels = {0b00011011, 0b00000000, 0, 0, 0b11100100, 0b01000000, 0, 0};
    const std::vector<std::uint8_t> bytes = f.Build();
    TBitmap pic;
    ReadBmpMemory(bytes.data(), bytes.size(), "two.bmp", pic);
    ASSERT_EQ(pic.Storage().BitsPerPixel, 2);
    const std::vector<std::uint8_t> saved = EncodeBmp(pic);
    ASSERT_GT(saved.size(), 30u);
    EXPECT_EQ(saved[28], 4); // bits per pixel
    EXPECT_EQ(saved[29], 0);
    TBitmap back;
    ReadBmpMemory(saved.data(), saved.size(), "four.bmp", back);
    EXPECT_EQ(back.Storage().BitsPerPixel, 4);
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x)
            EXPECT_EQ(back.PixelColor(x, y), pic.PixelColor(x, y)) << x << "," << y;
}

} // namespace
