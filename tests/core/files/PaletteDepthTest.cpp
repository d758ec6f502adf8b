// Pictures from 1-, 2-, 4- and 8-bit files with short palettes: every colour number the
// operations make is defined, files are written with no colour number past their palette,
// and a picture goes back to the depth of its file while its colours fit; 16-bit files with
// an alpha mask keep their alpha.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "BmpTestFile.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/PictureFile.h"
#include "ops/PictureOps.h"

using bmptest::BmpFile;
using bmptest::Rows;

namespace {

constexpr std::uint32_t Black = 0xFF000000, White = 0xFFFFFFFF;

BmpFile Paletted(int bpp, std::vector<std::uint32_t> palette, std::int32_t w, std::int32_t h,
                 std::vector<std::uint8_t> pixels) {
    BmpFile f;
    f.bitCount = std::uint16_t(bpp);
    f.palette = std::move(palette);
    f.width = w;
    f.height = h;
    f.pixels = std::move(pixels);
    return f;
}

void Open(const BmpFile& f, TBitmap& out) {
    std::vector<std::uint8_t> bytes = f.Build();
    ReadBmpMemory(bytes.data(), bytes.size(), "scan.bmp", out);
}

std::vector<TPaletteEntry> Identity() {
    std::vector<TPaletteEntry> p(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        p[i] = 0xFF000000u | i << 16 | i << 8 | i;
    return p;
}

// The bytes of a saved file, and the header fields a test looks at.
struct Saved {
    QByteArray bytes;
    int BitCount() const { return std::uint8_t(bytes[28]) | std::uint8_t(bytes[29]) << 8; }
    std::uint32_t U32(int at) const {
        return std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8 |
               std::uint8_t(bytes[at + 2]) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    }
    std::uint32_t Colours() const { return U32(46); }
};

Saved Save(const QString& path, const TBitmap& pic) {
    SavePicture(path, 1, pic);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return {f.readAll()};
}

// Colours as another program reads the file (0xAARRGGBB, top row first), or empty when
// ImageMagick is not installed.
std::vector<std::uint32_t> MagickColours(const QString& file) {
    QString convert = QStandardPaths::findExecutable("convert");
    if (convert.isEmpty())
        return {};
    QProcess p;
    p.start(convert, {file, "-depth", "8", "rgba:-"});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QByteArray rgba = p.readAllStandardOutput();
    std::vector<std::uint32_t> out;
    for (qsizetype i = 0; i + 3 < rgba.size(); i += 4) {
        auto b = [&](int k) { return std::uint32_t(std::uint8_t(rgba[i + k])); };
        out.push_back(b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2));
    }
    return out;
}

std::vector<std::uint32_t> Colours(const TBitmap& pic) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x)
            out.push_back(pic.PixelColor(x, y));
    return out;
}

TEST(ShortPaletteTest, AGreyPaletteBecomesTheIdentityGreyPalette) {
    // 2-bit greys: 0, 85, 170, 255 stored in a shuffled order.
    TBitmap pic;
    Open(Paletted(2, {0xAAAAAA, 0x000000, 0xFFFFFF, 0x555555}, 4, 1, Rows(2, {{0, 1, 2, 3}})), pic);
    ASSERT_EQ(pic.PixelFormat(), pf8bit);
    EXPECT_EQ(pic.Palette(), Identity());
    const std::uint8_t* row = pic.ScanLine(0);
    EXPECT_EQ((std::vector<int>{row[0], row[1], row[2], row[3]}),
              (std::vector<int>{170, 0, 255, 85}));
}

TEST(ShortPaletteTest, AColourPaletteIsExtendedWithBlack) {
    TBitmap pic;
    Open(Paletted(4, {0xFF0000, 0x00FF00, 0x0000FF}, 4, 1, Rows(4, {{0, 1, 2, 9}})), pic);
    ASSERT_EQ(pic.Palette().size(), 256u);
    EXPECT_EQ(pic.Palette()[1], 0xFF00FF00u);
    EXPECT_EQ(pic.Palette()[3], Black);
    EXPECT_EQ(pic.Palette()[255], Black);
    EXPECT_EQ(pic.ScanLine(0)[3], 9); // colour numbers stay as they are
}

struct OperationCase {
    std::string name;
    void (*apply)(TBitmap&);
    std::vector<std::uint32_t> expected; // the colours afterwards, left to right
};

std::ostream& operator<<(std::ostream& os, const OperationCase& c) {
    return os << c.name;
}

class BlackAndWhiteScanTest : public testing::TestWithParam<OperationCase> {};

// A 1-bit black-and-white scan: the operations act on it as on any grey picture, the saved
// file is 1-bit again, and another program reads the same colours from it.
TEST_P(BlackAndWhiteScanTest, OperatesAsGreyAndSavesAtOneBit) {
    TBitmap pic;
    Open(Paletted(1, {0x000000, 0xFFFFFF}, 40, 2,
                  Rows(1, {std::vector<std::uint32_t>(40, 1), std::vector<std::uint32_t>(40, 0)})),
         pic);
    GetParam().apply(pic);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t c : GetParam().expected)
        expected.insert(expected.end(), 40, c);
    EXPECT_EQ(Colours(pic), expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("scan.bmp");
    Saved saved = Save(path, pic);
    EXPECT_EQ(saved.BitCount(), 1);
    EXPECT_EQ(saved.Colours(), 2u);
    EXPECT_EQ(saved.bytes.size(), 14 + 40 + 2 * 4 + 2 * 8); // rows of 40 bits padded to 8 bytes
    TBitmap back;
    LoadPicture(path, 1, back);
    EXPECT_EQ(Colours(back), expected);
    std::vector<std::uint32_t> theirs = MagickColours(path);
    if (!theirs.empty()) {
        EXPECT_EQ(theirs, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, BlackAndWhiteScanTest,
    testing::Values(
        // The picture's rows: the top one black (stored last), the bottom one white.
        OperationCase{"Unchanged", [](TBitmap&) {}, {Black, White}},
        OperationCase{"Complement", ComplementPicture, {White, Black}},
        OperationCase{"Threshold", [](TBitmap& b) { ThresholdPicture(b, 128); }, {Black, White}}),
    [](const auto& info) { return info.param.name; });

TEST(LowDepthSaveTest, MoreColoursThanTheDepthHoldsAreSavedAtEightBits) {
    TBitmap pic;
    Open(Paletted(1, {0x000000, 0xFFFFFF}, 3, 1, Rows(1, {{0, 1, 0}})), pic);
    pic.ScanLine(0)[2] = 128; // a third grey
    QTemporaryDir dir;
    const QString path = dir.filePath("grey.bmp");
    Saved saved = Save(path, pic);
    EXPECT_EQ(saved.BitCount(), 8);
    TBitmap back;
    LoadPicture(path, 1, back);
    EXPECT_EQ(Colours(back), (std::vector<std::uint32_t>{Black, White, 0xFF808080}));
}

TEST(LowDepthSaveTest, AFourBitPictureKeepsItsDepthAndColours) {
    std::vector<std::uint32_t> pal;
    for (std::uint32_t i = 0; i < 16; ++i)
        pal.push_back(i * 0x100F03 & 0xFFFFFF);
    pal[5] = 0x123456;
    TBitmap pic;
    Open(Paletted(4, pal, 5, 1, Rows(4, {{5, 15, 0, 5, 7}})), pic);
    QTemporaryDir dir;
    const QString path = dir.filePath("four.bmp");
    Saved saved = Save(path, pic);
    EXPECT_EQ(saved.BitCount(), 4);
    EXPECT_LE(saved.Colours(), 16u);
    TBitmap back;
    LoadPicture(path, 1, back);
    EXPECT_EQ(Colours(back), Colours(pic));
    std::vector<std::uint32_t> theirs = MagickColours(path);
    if (!theirs.empty()) {
        EXPECT_EQ(theirs, Colours(pic));
    }
}

// A picture made in memory whose colour numbers run past its palette: the file's palette
// covers every number the pixels use, with black where the picture had no entry.
TEST(LowDepthSaveTest, NoColourNumberPastThePaletteIsWritten) {
    TBitmap pic;
    pic.Allocate(3, 1, pf8bit);
    pic.SetPalette({0xFFFF0000, 0xFF00FF00});
    pic.ScanLine(0)[0] = 1;
    pic.ScanLine(0)[1] = 200;
    QTemporaryDir dir;
    const QString path = dir.filePath("past.bmp");
    Saved saved = Save(path, pic);
    EXPECT_EQ(saved.BitCount(), 8);
    EXPECT_EQ(saved.Colours(), 201u);
    const std::vector<std::uint32_t> expected = {0xFF00FF00, Black, 0xFFFF0000};
    std::vector<std::uint32_t> theirs = MagickColours(path);
    if (!theirs.empty()) {
        EXPECT_EQ(theirs, expected);
    }
    TBitmap back;
    LoadPicture(path, 1, back);
    EXPECT_EQ(Colours(back), expected);
}

TEST(SixteenBitAlphaTest, OpensAsThirtyTwoBitsWithItsAlpha) {
    BmpFile f;
    f.headerSize = 108;
    f.bitCount = 16;
    f.compression = 3; // bit fields
    f.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    f.width = 3;
    f.height = 1;
    f.pixels = Rows(16, {{0xFF00, 0x80F0, 0x000F}});
    TBitmap pic;
    Open(f, pic);
    ASSERT_EQ(pic.PixelFormat(), pf32bit);
    EXPECT_EQ(Colours(pic), (std::vector<std::uint32_t>{0xFFFF0000, 0x8800FF00, 0x000000FF}));
}

TEST(SixteenBitAlphaTest, WithoutAnAlphaMaskItOpensAsTwentyFourBits) {
    BmpFile f;
    f.bitCount = 16;
    f.width = 1;
    f.height = 1;
    f.pixels = Rows(16, {{0x7C00}});
    TBitmap pic;
    Open(f, pic);
    EXPECT_EQ(pic.PixelFormat(), pf24bit);
    EXPECT_EQ(pic.PixelColor(0, 0), 0xFFFF0000u);
}

} // namespace
