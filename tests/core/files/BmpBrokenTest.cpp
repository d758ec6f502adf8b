// Broken and hostile BMP files: each is refused with a message that names the file and the
// fault, and the bitmap being read into keeps its picture.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "BmpTestFile.h"
#include "FaxEncoder.h"
#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/PictureFile.h"

using bmptest::BmpFile;
using bmptest::Rows;

namespace {

// One damaged file and the complaint expected for it. The name also becomes part of the test's
// name, so it must be unique and hold only letters, digits and underscores; mentions is looked for
// as a plain, case-sensitive part of the message.
struct BrokenCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string mentions;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be listed
// as raw object bytes.
std::ostream& operator<<(std::ostream& os, const BrokenCase& c) {
    return os << c.name;
}

// Sets no pixels, so a case that must get as far as decoding adds its own, while TruncatedPixels
// relies on their absence. The two palette entries also go in at depth 0, used by the embedded PNG
// and JPEG cases.
BmpFile Base(std::int32_t w, std::int32_t h, int bpp, std::uint32_t compression = 0) {
    BmpFile f;
    f.width = w;
    f.height = h;
    f.bitCount = std::uint16_t(bpp);
    f.compression = compression;
    if (bpp <= 8)
        f.palette = {0x000000, 0xFFFFFF};
    return f;
}

// The file is taken by value, so the change spoils one field of a copy just before it is built.
template <class F> std::vector<std::uint8_t> Bytes(BmpFile f, F change) {
    change(f);
    return f.Build();
}
std::vector<std::uint8_t> Bytes(const BmpFile& f) {
    return f.Build();
}

// Keeps the first n bytes. An n above the length would pad with zeros instead of cutting, so
// callers stay below it: 14 + 20 keeps the file header and 20 bytes of the info header.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> v, std::size_t n) {
    v.resize(n);
    return v;
}

// Stores x low byte first, as BMP fields are: 100000 (0x000186A0) becomes A0 86 01 00. All four
// bytes must already exist in v.
void Poke32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + i] = std::uint8_t(x >> (8 * i));
}

// Builds a 1 x 1 file and then overwrites its width and height, which lie 4 and 8 bytes into the
// header after the 14-byte file header. The claimed size thus never reaches Build. Unsigned
// parameters allow a height of 0x80000000, which is -2147483648 when read as signed; its
// magnitude, 2147483648, is what the message must show.
std::vector<std::uint8_t> WithSize(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> v = Base(1, 1, 24).Build();
    v.resize(v.size() + 64);
    Poke32(v, 18, w);
    Poke32(v, 22, h);
    return v;
}

std::vector<BrokenCase> Cases() {
    std::vector<std::uint8_t> tenByForty = Base(10, 40, 24).Build();
    // Ten 24-bit pixels take 30 bytes, padded to 32. With 17 of the 40 rows present, row 17,
    // counted from 0, is the first one missing.
    tenByForty.resize(tenByForty.size() + 17 * 32); // 17 rows of 32 bytes
    // Data is made of count and value pairs; after a zero, 0 ends the row, 1 ends the picture, 2
    // moves by the next two bytes, and 3 or more starts a literal run. So 00 02 01 05 moves five
    // rows on in a picture of two, and 02 01 00 00 finishes row 0 and then runs out at row 1.
    auto rle8 = [](std::int32_t w, std::int32_t h, std::vector<std::uint8_t> data) {
        BmpFile f = Base(w, h, 8, 1);
        f.pixels = std::move(data);
        return f.Build();
    };
    std::vector<std::uint8_t> huge = WithSize(100000, 100000);
    // The 64-byte header changes what the compression number means: 3 is Huffman and 4 is RLE24
    // here, while the cases built on Base alone use 3 for bit fields and 4 for JPEG.
    auto os2 = [](std::int32_t w, std::int32_t h, int bpp, std::uint32_t compression,
                  std::vector<std::uint8_t> data) {
        BmpFile f = Base(w, h, bpp, compression);
        f.headerSize = 64;
        f.pixels = std::move(data);
        return f.Build();
    };
    // The declared profile size is set apart from the bytes really stored, such as 5000 for 100.
    // The single pixel is complete with its padding byte, leaving the profile as the only thing to
    // refuse.
    auto v5 = [](std::vector<std::uint8_t> profile, std::int64_t declared) {
        BmpFile f = Base(1, 1, 24);
        f.headerSize = 124;
        f.pixels = {1, 2, 3, 0};
        f.csType = 0x4D424544; // "MBED"
        f.profile = std::move(profile);
        f.profileSize = declared;
        return f.Build();
    };
    // HuffmanEndsEarly needs pageEnd = 0: after a page end the missing rows would be accepted as
    // white. In PaletteLargerThanFile the cut leaves 40 bytes of palette, 10 entries of the 256.
    return {
        {"Empty", {}, "empty"},
        {"OnlySignature", {'B', 'M'}, "truncated"},
        {"TruncatedFileHeader", Cut(Bytes(Base(2, 2, 24)), 10), "truncated"},
        {"TruncatedInfoHeader", Cut(Bytes(Base(2, 2, 24)), 14 + 20), "truncated"},
        {"BadSignature",
         Bytes(Base(2, 2, 24),
               [](BmpFile& f) {
                   f.magic[0] = 'P';
                   f.magic[1] = 'K';
               }),
         "not a BMP file"},
        {"UnknownHeaderSize", Bytes(Base(2, 2, 24), [](BmpFile& f) { f.headerSize = 20; }),
         "unknown size of 20"},
        {"ZeroWidth", Bytes(Base(0, 2, 24)), "width is 0"},
        {"NegativeWidth", Bytes(Base(-5, 2, 24)), "width is -5"},
        {"ZeroHeight", Bytes(Base(2, 0, 24)), "height is 0"},
        {"TruncatedPixels", Base(10, 40, 24).Build(), "pixel data ends at row 0 of 40"},
        {"TruncatedPixelsPartway", tenByForty, "pixel data ends at row 17 of 40"},
        {"AbsurdSize", huge, "100000 x 100000"},
        {"SizeThatOverflows", WithSize(0x7FFFFFFF, 0x7FFFFFFF), "2147483647 x 2147483647"},
        {"MostNegativeHeight", WithSize(16, 0x80000000u), "16 x 2147483648"},
        {"OddDepth", Bytes(Base(2, 2, 3)), "3 bits per pixel"},
        {"Rle8WrongDepth", Bytes(Base(2, 2, 4, 1)), "RLE8 compression needs 8 bits"},
        {"BitfieldsAt24Bits",
         Bytes(Base(2, 2, 24, 3),
               [](BmpFile& f) {
                   // Each mask is one unbroken run of bits, so the depth alone is at fault.
                   f.masks = {0xFF, 0xFF00, 0xFF0000};
               }),
         "16 or 32 bits"},
        {"CmykCompression", Bytes(Base(2, 2, 32, 11)), "compression type 11"},
        {"RleDeltaPastPicture", rle8(4, 2, {0x00, 0x02, 0x01, 0x05, 0x00, 0x01}),
         "past the picture"},
        {"RlePastLastRow", rle8(2, 1, {0x02, 0x01, 0x00, 0x00, 0x02, 0x01}), "past the last row"},
        {"RleEndsWithoutEnd", rle8(4, 3, {0x02, 0x01, 0x00, 0x00}), "RLE data ends at row 1 of 3"},
        {"RleLiteralCut", rle8(8, 1, {0x00, 0x06, 1, 2}), "inside a literal run"},
        {"PaletteLargerThanFile",
         Cut(Bytes(Base(2, 2, 8), [](BmpFile& f) { f.palette.assign(256, 0x123456); }),
             14 + 40 + 40),
         "palette of 256 colours runs past the end of the file"},
        {"OffsetPastEnd", Bytes(Base(2, 2, 24), [](BmpFile& f) { f.dataOffset = 100000; }),
         "past the end of the file"},
        {"OffsetInsideHeader", Bytes(Base(2, 2, 24), [](BmpFile& f) { f.dataOffset = 20; }),
         "inside the bitmap header"},
        {"Rle24WrongDepth", os2(2, 2, 8, 4, {0x00, 0x01}), "RLE24 compression needs 24 bits"},
        {"Rle24RunCut", os2(3, 1, 24, 4, {0x02, 0x00, 0x00}), "inside a run"},
        {"Rle24LiteralCut", os2(3, 1, 24, 4, {0x00, 0x03, 1, 2, 3, 4, 5, 6}),
         "inside a literal run"},
        {"Rle24PastLastRow", os2(1, 1, 24, 4, {0x01, 1, 2, 3, 0x00, 0x00, 0x01, 1, 2, 3}),
         "past the last row"},
        {"HuffmanWrongDepth", os2(2, 2, 4, 3, {0x00, 0x01}), "Huffman 1D compression needs 1 bit"},
        {"HuffmanInvalidCode", os2(8, 1, 1, 3, {0x00, 0x40, 0xFF, 0xFF}), "invalid code in row 0"},
        {"HuffmanRunPastRow", os2(8, 1, 1, 3, bmptest::FaxEncode({std::vector<int>(10, 1)})),
         "passes the end of row 0"},
        {"HuffmanEndsEarly",
         os2(4, 5, 1, 3,
             bmptest::FaxEncode({{0, 1, 0, 1}, {1, 1, 0, 0}, {0, 0, 0, 0}},
                                bmptest::FaxOptions{.pageEnd = 0})),
         "Huffman data ends at row 3 of 5"},
        {"SixtyFourBitCut", Bytes(Base(2, 2, 64), [](BmpFile& f) { f.pixels.assign(20, 0); }),
         "pixel data ends at row 1 of 2"},
        {"MaskNotOneRun",
         Bytes(Base(2, 2, 16, 3),
               [](BmpFile& f) {
                   // 0x0F0F covers bits 0 to 3 and 8 to 11, with a gap between them; the other two
                   // masks are single runs, so the message must name red.
                   f.masks = {0x0F0F, 0x00F0, 0xF000};
                   // Two rows of 4 bytes, the full pixel data, so the file is not refused as
                   // truncated instead.
                   f.pixels.assign(8, 0);
               }),
         "red bit-field mask 0x00000F0F is not one run of bits"},
        {"ProfilePastEnd", v5(std::vector<std::uint8_t>(100, 1), 5000),
         "embedded colour profile (5000 bytes"},
        {"ProfileTooLarge", v5(std::vector<std::uint8_t>(100, 1), 0x7FFFFFFF),
         "embedded colour profile is 2147483647 bytes"},
        {"EmbeddedPngGarbage",
         Bytes(Base(2, 2, 0, 5), [](BmpFile& f) { f.pixels = {1, 2, 3, 4, 5, 6}; }), "PNG"},
        {"EmbeddedJpegGarbage",
         Bytes(Base(2, 2, 0, 4), [](BmpFile& f) { f.pixels = {1, 2, 3, 4, 5, 6}; }),
         "JPEG error #"},
    };
}

// The bytes run from 1 to 18, all different and none zero, so a cleared, shifted or partly
// overwritten picture shows up in ExpectKnown.
void FillKnown(TBitmap& b) {
    b.Allocate(3, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            b.ScanLine(y)[x] = std::uint8_t(y * 9 + x + 1);
}

// The ASSERT checks leave this function at once when size or format differ, so the loop never
// reads rows of another shape.
void ExpectKnown(const TBitmap& b) {
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    ASSERT_EQ(b.PixelFormat(), pf24bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(b.ScanLine(y)[x], std::uint8_t(y * 9 + x + 1));
}

// Reads into a bitmap that already holds the known picture. Only Exception is caught here;
// anything else thrown escapes and fails the test in GoogleTest itself.
void ExpectRefused(const std::function<void(TBitmap&)>& read, const std::string& name,
                   const std::string& mentions) {
    TBitmap bmp;
    FillKnown(bmp);
    try {
        read(bmp);
        // Reached only if nothing was thrown. The failure is not fatal, so the bitmap is still
        // checked below.
        ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
        std::string msg = e.what();
        EXPECT_NE(msg.find(mentions), std::string::npos) << msg;
        EXPECT_NE(msg.find(name), std::string::npos) << msg;
    }
    ExpectKnown(bmp);
}

class BmpBrokenTest : public testing::TestWithParam<BrokenCase> {};

// The path is only a label that the message must repeat; the bytes come from memory and no such
// file is needed.
TEST_P(BmpBrokenTest, RefusedFromMemoryAndBitmapKept) {
    const auto& c = GetParam();
    ExpectRefused(
        [&](TBitmap& b) { ReadBmpMemory(c.bytes.data(), c.bytes.size(), "/x/broken.bmp", b); },
        "/x/broken.bmp", c.mentions);
}

// Runs the same cases through LoadPicture, so both routes must give messages with the same
// wording.
TEST_P(BmpBrokenTest, RefusedFromFileAndBitmapKept) {
    const auto& c = GetParam();
    QTemporaryDir dir;
    QString path = dir.filePath("broken.bmp");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(c.bytes.data()), qint64(c.bytes.size()));
    // Closing writes out what QFile still buffers; otherwise LoadPicture could find a shorter file
    // and report a different fault.
    f.close();
    ExpectRefused([&](TBitmap& b) { LoadPicture(path, 1, b); }, path.toStdString(), c.mentions);
}

// Each case runs once for each of the two tests above.
INSTANTIATE_TEST_SUITE_P(Files, BmpBrokenTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Failures before any content is read follow the same rule: the path is named and the bitmap keeps
// its picture.
TEST(BmpOpenFailure, MissingFileAndFolderAreNamed) {
    QTemporaryDir dir;
    ExpectRefused([&](TBitmap& b) { LoadPicture(dir.filePath("none.bmp"), 1, b); }, "none.bmp",
                  "does not exist");
    ExpectRefused([&](TBitmap& b) { LoadPicture(dir.path(), 1, b); }, dir.path().toStdString(),
                  "folder");
}

} // namespace
