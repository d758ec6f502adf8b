// JPEG reading: greyscale, colour, CMYK, the EXIF orientation, damaged and hostile files.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "JpegTestFile.h"
#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/JpegCodec.h"
#include "files/PictureFile.h"
#include "files/PictureFormat.h"
#include <jerror.h>

using jpegtest::JpegRecipe;
using jpegtest::MakeJpeg;

namespace {

// The colour is laid out 0xAARRGGBB, so shift 0 gives blue, 8 green and 16 red. The result is a
// signed int, so that ExpectNear can subtract two channels and get a negative difference.
int Channel(std::uint32_t c, int shift) {
    return int((c >> shift) & 0xFF);
}

void ExpectNear(std::uint32_t got, std::uint32_t want, int tolerance, const std::string& where) {
    // Only blue, green and red are compared; the alpha byte at shift 24 is left out.
    for (int s : {0, 8, 16})
        EXPECT_LE(std::abs(Channel(got, s) - Channel(want, s)), tolerance)
            << where << std::hex << ": got " << got << ", want " << want;
}

// "(x,y)", built by appending: GCC 12 warns falsely (-Wrestrict) on a chain of + from a literal.
std::string At(int x, int y) {
    std::string s = "(";
    s += std::to_string(x);
    s += ',';
    s += std::to_string(y);
    s += ')';
    return s;
}

void Decode(const std::vector<std::uint8_t>& bytes, TBitmap& b) {
    DecodeJpegMemory(bytes.data(), bytes.size(), "test.jpg", b);
}

TEST(JpegRead, GreyscaleOpensAsIdentityGreyPalette) {
    JpegRecipe s;
    s.components = 1;
    s.input = JCS_GRAYSCALE;
    s.width = 32;
    s.height = 8;
    // The integer division comes first, so each 8-pixel column block is flat: x = 20 gives 20 / 8
    // * 80 = 160. Steps that fall on the 8 x 8 block borders of JPEG leave almost no compression
    // error.
    s.pixel = [](int x, int, std::uint8_t* p) { p[0] = std::uint8_t(x / 8 * 80); };
    TBitmap b;
    Decode(MakeJpeg(s), b);
    ASSERT_EQ(b.PixelFormat(), pf8bit);
    ASSERT_EQ(b.Palette().size(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(b.Palette()[i], 0xFF000000u | i << 16 | i << 8 | i);
    // Samples the middle of each block, columns 4, 12, 20 and 28, where 0, 80, 160 and 240 are
    // expected.
    for (int block = 0; block < 4; ++block)
        EXPECT_NEAR(b.ScanLine(4)[block * 8 + 4], block * 80, 2);
}

// The two flags are independent, so their four combinations cover Huffman and arithmetic coding,
// each sequential and progressive.
struct ModeCase {
    std::string name;
    bool progressive, arithmetic;
};

class JpegCodingTest : public testing::TestWithParam<ModeCase> {};

TEST_P(JpegCodingTest, ColourFileOpensAs24Bit) {
    JpegRecipe s;
    s.width = 40;
    s.height = 24;
    s.progressive = GetParam().progressive;
    s.arithmetic = GetParam().arithmetic;
    // The largest values are 39 * 6 = 234 and 23 * 10 = 230, so neither ramp wraps at 255. A wrap
    // would put a hard edge in the picture, which lossy coding blurs beyond the tolerance.
    s.pixel = [](int x, int y, std::uint8_t* p) {
        p[0] = std::uint8_t(x * 6);
        p[1] = std::uint8_t(y * 10);
        p[2] = 128;
    };
    TBitmap b;
    Decode(MakeJpeg(s), b);
    ASSERT_EQ(b.PixelFormat(), pf24bit);
    ASSERT_EQ(b.Width(), 40);
    ASSERT_EQ(b.Height(), 24);
    // The expected colour repeats the recipe's formula: at (9, 7) it is 54, 70, 128, which is
    // 0xFF364680. A change to the ramps above must be made here too.
    for (int y = 2; y < 22; y += 5)
        for (int x = 2; x < 38; x += 7)
            ExpectNear(b.PixelColor(x, y),
                       0xFF000000u | std::uint32_t(x * 6) << 16 | std::uint32_t(y * 10) << 8 | 128,
                       6, At(x, y));
}

// The last argument turns the case name into the test's suffix, so names must be unique and hold
// only characters GoogleTest accepts, without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Modes, JpegCodingTest,
                         testing::Values(ModeCase{"Baseline", false, false},
                                         ModeCase{"Progressive", true, false},
                                         ModeCase{"Arithmetic", false, true},
                                         ModeCase{"ProgressiveArithmetic", true, true}),
                         [](const auto& info) { return info.param.name; });

// Flat quadrants of cyan, magenta, yellow ink and black ink.
struct CmykCase {
    std::string name;
    bool adobe;
};

class JpegCmykTest : public testing::TestWithParam<CmykCase> {};

TEST_P(JpegCmykTest, InksBecomeTheirColours) {
    const bool adobe = GetParam().adobe;
    JpegRecipe s;
    s.components = 4;
    s.input = JCS_CMYK;
    s.adobeMarker = adobe;
    s.width = 32;
    s.height = 32;
    s.pixel = [adobe](int x, int y, std::uint8_t* p) {
        // Numbers the 16 x 16 quadrants row by row: (24, 8) gives 0 * 2 + 1 = 1, magenta.
        int q = (y / 16) * 2 + x / 16;
        std::uint8_t ink[4] = {0, 0, 0, 0};
        if (q == 3)
            ink[3] = 255; // black
        else
            ink[q] = 255; // cyan, magenta, yellow
        // With the Adobe marker the samples are stored inverted, so full cyan is 0, 255, 255, 255;
        // without it, 255, 0, 0, 0. Both files must decode to the same colours, which fails if the
        // reader ignores the marker or inverts regardless of it.
        for (int i = 0; i < 4; ++i)
            p[i] = adobe ? std::uint8_t(255 - ink[i]) : ink[i];
    };
    TBitmap b;
    Decode(MakeJpeg(s), b);
    ASSERT_EQ(b.PixelFormat(), pf24bit);
    // Each ink absorbs its complement, so cyan leaves red at 0 and the other two at 255. The
    // points are the quadrant centres, away from the edges.
    ExpectNear(b.PixelColor(8, 8), 0xFF00FFFF, 4, "cyan");
    ExpectNear(b.PixelColor(24, 8), 0xFFFF00FF, 4, "magenta");
    ExpectNear(b.PixelColor(8, 24), 0xFFFFFF00, 4, "yellow");
    ExpectNear(b.PixelColor(24, 24), 0xFF000000, 4, "black");
}

INSTANTIATE_TEST_SUITE_P(Cmyk, JpegCmykTest,
                         testing::Values(CmykCase{"AdobeInverted", true}, CmykCase{"Plain", false}),
                         [](const auto& info) { return info.param.name; });

// Quadrants red, green / blue, white as stored; the expected quadrants after turning the
// picture upright, top-left, top-right, bottom-left, bottom-right.
struct OrientationCase {
    int orientation;
    bool bigEndian;
    std::uint32_t tl, tr, bl, br;
};

constexpr std::uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;

class JpegOrientationTest : public testing::TestWithParam<OrientationCase> {};

TEST_P(JpegOrientationTest, PictureIsUpright) {
    const auto& c = GetParam();
    JpegRecipe s;
    s.width = 32;
    s.height = 16;
    s.exifOrientation = c.orientation;
    s.bigEndianExif = c.bigEndian;
    // Quadrants are 16 wide and 8 high. With 4:2:0 chroma a chroma block spans 16 rows, so the
    // edge between upper and lower colours falls inside one block; the checks below allow 12 per
    // channel for this.
    s.pixel = [](int x, int y, std::uint8_t* p) {
        std::uint32_t q[4] = {R, G, B, W};
        std::uint32_t col = q[(y / 8) * 2 + x / 16];
        p[0] = std::uint8_t(col >> 16);
        p[1] = std::uint8_t(col >> 8);
        p[2] = std::uint8_t(col);
    };
    TBitmap b;
    Decode(MakeJpeg(s), b);
    // Orientations 5 to 8 swap the axes, so the stored 32 x 16 picture comes out 16 x 32.
    const bool turned = c.orientation >= 5;
    ASSERT_EQ(b.Width(), turned ? 16 : 32);
    ASSERT_EQ(b.Height(), turned ? 32 : 16);
    // The sample points follow the turned size: for 16 x 32 they are (4, 8), (12, 8), (4, 24) and
    // (12, 24), again the quadrant centres.
    const int w = b.Width(), h = b.Height();
    ExpectNear(b.PixelColor(w / 4, h / 4), c.tl, 12, "top left");
    ExpectNear(b.PixelColor(3 * w / 4, h / 4), c.tr, 12, "top right");
    ExpectNear(b.PixelColor(w / 4, 3 * h / 4), c.bl, 12, "bottom left");
    ExpectNear(b.PixelColor(3 * w / 4, 3 * h / 4), c.br, 12, "bottom right");
}

// Orientation 6 is shown turned 90 degrees clockwise: the stored bottom left, blue, moves to the
// top left and red to the top right, giving B, R, W, G. It is listed in both byte orders, which
// must give the same result. There is no name function, so these tests are numbered.
INSTANTIATE_TEST_SUITE_P(
    Exif, JpegOrientationTest,
    testing::Values(OrientationCase{0, false, R, G, B, W}, OrientationCase{1, false, R, G, B, W},
                    OrientationCase{2, false, G, R, W, B}, OrientationCase{3, true, W, B, G, R},
                    OrientationCase{4, false, B, W, R, G}, OrientationCase{5, false, R, B, G, W},
                    OrientationCase{6, true, B, R, W, G}, OrientationCase{6, false, B, R, W, G},
                    OrientationCase{7, false, W, G, B, R}, OrientationCase{8, false, G, W, R, B}));

// Gives a baseline file, whose frame header is the SOF0 that SetFrameSize looks for; a progressive
// or arithmetic recipe would write another marker. The callers check size, format or refusal, not
// these colours.
std::vector<std::uint8_t> SmallColourJpeg(int w = 64, int h = 64) {
    JpegRecipe s;
    s.width = w;
    s.height = h;
    s.pixel = [](int x, int y, std::uint8_t* p) {
        p[0] = std::uint8_t(x * 3);
        p[1] = std::uint8_t(y * 3);
        p[2] = std::uint8_t((x * y) & 255);
    };
    return MakeJpeg(s);
}

TEST(JpegRead, DamagedButDecodableFileOpens) {
    std::vector<std::uint8_t> bytes = SmallColourJpeg();
    // The dimensions come from the frame header, ahead of the entropy data, so the full 64 x 64 is
    // expected although the last rows have no data. Decode must return normally here: an exception
    // would fail the test.
    bytes.resize(bytes.size() * 2 / 3); // the end of the entropy data and EOI are gone
    TBitmap b;
    Decode(bytes, b);
    EXPECT_EQ(b.Width(), 64);
    EXPECT_EQ(b.Height(), 64);
}

// The SOF0 frame header's height and width.
void SetFrameSize(std::vector<std::uint8_t>& v, int w, int h) {
    // After the two marker bytes come a two-byte length and one byte of precision, so the height
    // starts at i + 5 and the width at i + 7, high byte first: 60000 is 0xEA, 0x60. Writing the
    // bound as i + 9 < size avoids unsigned underflow on a short vector.
    for (std::size_t i = 0; i + 9 < v.size(); ++i)
        if (v[i] == 0xFF && v[i + 1] == 0xC0) {
            v[i + 5] = std::uint8_t(h >> 8);
            v[i + 6] = std::uint8_t(h);
            v[i + 7] = std::uint8_t(w >> 8);
            v[i + 8] = std::uint8_t(w);
            return;
        }
    // FAIL returns without a value, so the function has to be void and change the vector in place.
    FAIL() << "no SOF0";
}

// The error message must begin with starts and contain mentions anywhere.
struct BadJpeg {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string starts, mentions;
};

std::vector<BadJpeg> BadJpegs() {
    std::vector<std::uint8_t> huge = SmallColourJpeg();
    // Only the header claims 60000 x 60000; the data is still that of a 64 x 64 picture. This case
    // expects the "Cannot open" message, not a numbered libjpeg error.
    SetFrameSize(huge, 60000, 60000);
    std::vector<std::uint8_t> zero = SmallColourJpeg();
    SetFrameSize(zero, 0, 16);
    std::vector<std::uint8_t> cut = SmallColourJpeg();
    // SOI and the JFIF segment take 20 bytes and the first quantisation table segment 69, so 40
    // bytes end inside that table, before any frame header.
    cut.resize(40);
    return {
        {"Empty", {}, "JPEG error #", "empty input file"},
        {"NotJpeg", {'B', 'M', 0, 0, 0, 0}, "JPEG error #", "not a JPEG file"},
        {"HeaderCut", cut, "JPEG error #", "test.jpg"},
        {"ZeroWidth", zero, "JPEG error #", "test.jpg"},
        {"AbsurdSize", huge, "Cannot open test.jpg", "60000 x 60000"},
    };
}

class JpegBrokenTest : public testing::TestWithParam<BadJpeg> {};

TEST_P(JpegBrokenTest, RefusedAndBitmapKept) {
    const auto& c = GetParam();
    TBitmap b;
    // Size, format and a one-entry palette are set to values that a decoded picture would replace,
    // so the checks after the catch reveal a bitmap touched before the failure.
    b.Allocate(2, 2, pf8bit);
    b.SetPalette({0xFF123456});
    try {
        DecodeJpegMemory(c.bytes.data(), c.bytes.size(), "test.jpg", b);
        FAIL() << "opened";
    } catch (const Exception& e) {
        std::string m = e.what();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(m.rfind(c.starts, 0), 0u) << m;
        EXPECT_NE(m.find(c.mentions), std::string::npos) << m;
        EXPECT_NE(m.find("test.jpg"), std::string::npos) << m;
    }
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.PixelFormat(), pf8bit);
    EXPECT_EQ(b.Palette(), std::vector<TPaletteEntry>{0xFF123456});
}

INSTANTIATE_TEST_SUITE_P(Files, JpegBrokenTest, testing::ValuesIn(BadJpegs()),
                         [](const auto& info) { return info.param.name; });

TEST(JpegRead, MessageCarriesLibjpegNumberAndFileName) {
    QTemporaryDir dir;
    QString path = dir.filePath("plain.bmp");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BM not a jpeg at all");
    // QFile buffers its writes, so the file is closed before LoadPicture opens it by path.
    f.close();
    TBitmap b;
    try {
        // Entry 2 must go to the JPEG reader despite the .bmp name and the BM at the start, hence
        // the libjpeg error. The expected number is taken from jerror.h and not written out.
        LoadPicture(path, 2, b);
        FAIL() << "opened";
    } catch (const Exception& e) {
        std::string start = "JPEG error #" + std::to_string(JERR_NO_SOI) + ": not a JPEG file";
        EXPECT_EQ(std::string(e.what()).rfind(start, 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(b.Empty());
}

TEST(JpegRead, FirstEntrySniffsJpegWhateverTheName) {
    QTemporaryDir dir;
    QString path = dir.filePath("photo.bmp");
    std::vector<std::uint8_t> bytes = SmallColourJpeg(24, 8);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    TBitmap b;
    // The name says BMP and the bytes are JPEG, so a reader chosen by extension would fail here.
    LoadPicture(path, 1, b);
    EXPECT_EQ(b.Width(), 24);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
}

TEST(PictureFile, OtherEntriesReadAndWriteNothing) {
    QTemporaryDir dir;
    QString path = dir.filePath("photo.jpg");
    std::vector<std::uint8_t> bytes = SmallColourJpeg(24, 8);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    // These are indexes on both sides of the usable entries. Loading and saving with them must do
    // nothing and must not throw.
    for (int index : {0, AllPicturesEntry() + 1, -1}) {
        TBitmap b;
        // A width of 5 differs from the file's 24, so a load that did happen would show.
        b.Allocate(5, 1, pf8bit);
        LoadPicture(path, index, b);
        EXPECT_EQ(b.Width(), 5);
        SavePicture(dir.filePath("out" + QString::number(index)), index, b);
        EXPECT_FALSE(QFile::exists(dir.filePath("out" + QString::number(index))));
    }
    // The open dialog's "All pictures", one past the formats, reads by the content; it names
    // no format to write.
    TBitmap all;
    // The return value is the entry of the format found in the file, not the "All pictures" index
    // passed in.
    EXPECT_EQ(LoadPicture(path, AllPicturesEntry(), all), EntryOfFormat(*FormatNamed("jpeg")));
    EXPECT_EQ(all.Width(), 24);
    // The bitmap now holds a real picture, so the absence of a file is due to the entry and not to
    // an empty bitmap.
    SavePicture(dir.filePath("all"), AllPicturesEntry(), all);
    EXPECT_FALSE(QFile::exists(dir.filePath("all")));
}

} // namespace
