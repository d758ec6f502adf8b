// Reading the BMP variants in use: every header size, depth, mask layout, RLE and row order,
// each checked pixel for pixel.

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "BmpTestFile.h"
#include "FaxEncoder.h"
#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"

using bmptest::BmpFile;
using bmptest::FaxEncode;
using bmptest::FaxOptions;
using bmptest::Rows;

namespace {

// Expected colours carry a full alpha byte, because the tests compare all 32 bits of a pixel.
// Opaque black is therefore 0xFF000000 and not 0, which would be a transparent pixel.
constexpr std::uint32_t Black = 0xFF000000, White = 0xFFFFFFFF;
constexpr std::uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF;

// One BMP file together with the bitmap it must turn into. The file describes its pixels in stored
// order, while expected is in display order, so a case with a positive height lists its rows the
// other way round in the two places.
struct VariantCase {
    std::string name;
    BmpFile file;
    TPixelFormat format;
    std::size_t paletteSize; // pf8bit only: the entries the file's palette gives
    int width, height;
    std::vector<std::uint32_t> expected; // 0xAARRGGBB, top row first
};

// Gives failure messages the name of the case; without this operator GoogleTest would print the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const VariantCase& c) {
    return os << c.name;
}

// Leaves compression at 0 and colorsUsed at -1, so a header with a colour count declares exactly
// palette.size() entries. Cases that need another count, a gap or compressed data wrap the result
// in With. A negative h makes the file top-down.
BmpFile Paletted(std::uint32_t headerSize, int bpp, std::vector<std::uint32_t> palette,
                 std::int32_t w, std::int32_t h, std::vector<std::uint8_t> pixels) {
    BmpFile f;
    f.headerSize = headerSize;
    f.bitCount = std::uint16_t(bpp);
    f.palette = std::move(palette);
    f.width = w;
    f.height = h;
    f.pixels = std::move(pixels);
    return f;
}

// Masks hold r, g, b and optionally a. Build puts them after a 40-byte header, which moves the
// pixel data, but inside a header of 52 bytes or more. The palette stays empty, so the colour
// count in the header is 0.
BmpFile Direct(std::uint32_t headerSize, int bpp, std::uint32_t compression,
               std::vector<std::uint32_t> masks, std::int32_t w, std::int32_t h,
               std::vector<std::uint8_t> pixels) {
    BmpFile f;
    f.headerSize = headerSize;
    f.bitCount = std::uint16_t(bpp);
    f.compression = compression;
    f.masks = std::move(masks);
    f.width = w;
    f.height = h;
    f.pixels = std::move(pixels);
    return f;
}

// Works on its own copy of the file and returns it, so a case can set one unusual field within a
// single expression and leave other cases unaffected.
template <class F> BmpFile With(BmpFile f, F change) {
    change(f);
    return f;
}

// Indexes 0 to 3 are black, red, green and blue. Several cases share this order, so changing an
// entry changes what they must expect.
const std::vector<std::uint32_t> Pal4 = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// 64-bit pixels from B, G, R, A as signed 2.13 fixed point numbers (8192 is 1.0).
std::vector<std::uint8_t> Rows64(std::initializer_list<std::vector<std::int16_t>> rows) {
    std::vector<std::uint8_t> out;
    for (const auto& row : rows)
        for (std::int16_t v : row) {
            // The value goes through uint16_t so that negative numbers keep their two's complement
            // bits: -100 becomes 0xFF9C, stored as 9C FF. No row padding is needed, since a pixel
            // of four values takes 8 bytes and rows must only end on a multiple of 4.
            out.push_back(std::uint8_t(std::uint16_t(v)));
            out.push_back(std::uint8_t(std::uint16_t(v) >> 8));
        }
    return out;
}

// Builds the whole table anew for each call. The name of a case becomes part of its test name, so
// it must be unique and consist of letters, digits and underscores only.
std::vector<VariantCase> Variants() {
    std::vector<VariantCase> v;
    // Palettes and sub-byte depths. Bottom-up: the first stored row is the bottom one.
    v.push_back({"Win3_1bit",
                 Paletted(40, 1, {0x102030, 0xFFFFFF}, 3, 2, Rows(1, {{1, 0, 1}, {0, 0, 1}})),
                 pf8bit,
                 2,
                 3,
                 2,
                 {0xFF102030, 0xFF102030, White, White, 0xFF102030, White}});
    // A 12-byte header has 16-bit dimensions, 3-byte palette entries and no colour count, so the
    // palette must hold all 16 colours of the depth. The stored row {1, 2} packs to 0x12 and is
    // the bottom one: red, green.
    v.push_back({"Os2v1_4bit",
                 Paletted(12, 4,
                          {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0xFFFFFF},
                          2, 2, Rows(4, {{1, 2}, {3, 15}})),
                 pf8bit,
                 16,
                 2,
                 2,
                 {Blue, White, Red, Green}});
    // Build writes no colour count into a 16-byte header either, so the file gives all 256
    // entries. Unlike the 12-byte header, this one has 32-bit dimensions and 4-byte palette
    // entries.
    v.push_back({"Os2v2_16_8bit",
                 Paletted(16, 8, std::vector<std::uint32_t>(256, 0x808080), 1, 1, Rows(8, {{7}})),
                 pf8bit,
                 256,
                 1,
                 1,
                 {0xFF808080}});
    // Four pixels share one byte with the leftmost in the highest bits: 3, 2, 1, 0 packs to 0xE4.
    // Reading from the low bits would reverse the row.
    v.push_back({"Os2v2_64_2bit",
                 Paletted(64, 2, Pal4, 4, 1, Rows(2, {{3, 2, 1, 0}})),
                 pf8bit,
                 4,
                 4,
                 1,
                 {Blue, Green, Red, Black}});
    // Indexes 9 and 15 fit in 4 bits but lie past the three declared entries. Entry 0 is red here,
    // so a reader that replaced a bad index by 0 would give red instead of black.
    v.push_back({"FewColours_IndexPastPaletteIsBlack",
                 Paletted(40, 4, {0xFF0000, 0x00FF00, 0x0000FF}, 4, 1, Rows(4, {{0, 2, 9, 15}})),
                 pf8bit,
                 3,
                 4,
                 1,
                 {Red, Blue, Black, Black}});
    // The same rule at 8 bits: index 200 is a legal byte value, but only two entries exist, so the
    // pixel comes out black.
    v.push_back({"EightBitTwoColours",
                 Paletted(40, 8, {0xFF0000, 0x00FF00}, 3, 1, Rows(8, {{1, 200, 0}})),
                 pf8bit,
                 2,
                 3,
                 1,
                 {Green, Black, Red}});
    // One bit can address two colours only, so entries 2 and 3 must come out black although the
    // file stores blue and white there. The pixels still start after all four stored entries, at
    // 14 + 40 + 16 = 70.
    v.push_back(
        {"PaletteLargerThanDepthUsesFirstEntries",
         With(Paletted(40, 1, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 2, 1, Rows(1, {{0, 1}})),
              [](BmpFile& f) { f.colorsUsed = 4; }),
         pf8bit,
         2,
         2,
         1,
         {Red, Green}});
    // The pixels start at 14 + 40 + 8 + 37 = 99, and the gap is filled with 0xEE. A reader that
    // ignored the data offset would take 0xEE as index 238 and show black.
    v.push_back({"GapBeforePixels",
                 With(Paletted(40, 8, {0x0000FF, 0xFFFFFF}, 2, 1, Rows(8, {{1, 0}})),
                      [](BmpFile& f) { f.gap = 37; }),
                 pf8bit,
                 2,
                 2,
                 1,
                 {White, Blue}});
    v.push_back({"OffsetInsideLargerPalette",
                 // 256 colours declared, pixels start after the second entry.
                 With(Paletted(40, 8, {0xFF0000, 0x00FF00}, 2, 1, Rows(8, {{1, 0}})),
                      [](BmpFile& f) { f.colorsUsed = 256; }),
                 pf8bit,
                 2,
                 2,
                 1,
                 {Green, Red}});
    // With a height of -2 the first stored row is the top one, so the expected colours follow the
    // stored order. The bitmap itself must report a height of 2.
    v.push_back({"V5_8bitTopDown",
                 Paletted(124, 8, Pal4, 2, -2, Rows(8, {{1, 2}, {3, 0}})),
                 pf8bit,
                 4,
                 2,
                 2,
                 {Red, Green, Blue, Black}});

    // 16 bits: default 5-5-5, bit fields 5-6-5 and 4-4-4-4; channels scale with rounding.
    v.push_back({"Default555",
                 Direct(40, 16, 0, {}, 3, 1, Rows(16, {{0x7FFF, 0x7C00, 0x0010}})),
                 pf24bit,
                 0,
                 3,
                 1,
                 {White, Red, 0xFF000084}});
    // In 0x0400 the green field is 32 of 63, and 32 * 255 / 63 = 129.5 rounds to 130 (0x82);
    // cutting off the fraction would give 0x81. The three masks after the 40-byte header move the
    // pixels to offset 66.
    v.push_back(
        {"Bitfields565",
         Direct(40, 16, 3, {0xF800, 0x07E0, 0x001F}, 3, 1, Rows(16, {{0xFFFF, 0x07E0, 0x0400}})),
         pf24bit,
         0,
         3,
         1,
         {White, Green, 0xFF008200}});
    // The top four bits belong to no mask and must not leak into a channel. Four-bit values scale
    // by 17, so in 0x0081 green 8 becomes 0x88 and blue 1 becomes 0x11.
    v.push_back({"V2_444_UnusedBitsIgnored",
                 Direct(52, 16, 3, {0x0F00, 0x00F0, 0x000F}, 2, 1, Rows(16, {{0xFFFF, 0x0081}})),
                 pf24bit,
                 0,
                 2,
                 1,
                 {White, 0xFF008811}});
    // 32 bits: BI_RGB keeps a used fourth byte as alpha and reads an all-zero one as opaque.
    v.push_back({"Rgb32ZeroAlphaIsOpaque",
                 Direct(40, 32, 0, {}, 2, 1, Rows(32, {{0x00112233, 0x00FFFFFF}})),
                 pf32bit,
                 0,
                 2,
                 1,
                 {0xFF112233, White}});
    // Differs from the case above only in the 0x80 of the first pixel. One nonzero fourth byte
    // makes this byte alpha for the whole picture, so the second pixel stays fully transparent
    // instead of turning opaque.
    v.push_back({"Rgb32AlphaKept",
                 Direct(40, 32, 0, {}, 2, 1, Rows(32, {{0x80112233, 0x00FFFFFF}})),
                 pf32bit,
                 0,
                 2,
                 1,
                 {0x80112233, 0x00FFFFFF}});
    // Pixel 0x40000200 has alpha 1 of 3, which is 85 (0x55), and blue 512 of 1023, which is 127.6
    // and rounds to 128 (0x80). The middle pixel keeps its alpha of 0, because other pixels in the
    // picture have a nonzero one.
    v.push_back({"V5_Bitfields_10_10_10_2",
                 Direct(124, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 3, 1,
                        Rows(32, {{0xFFFFFFFF, 0x3FF00000, 0x40000200}})),
                 pf32bit,
                 0,
                 3,
                 1,
                 {White, 0x00FF0000, 0x55000080}});
    // Compression 6 puts four masks after the 40-byte header instead of three, so the pixels start
    // 16 bytes later. Red is in the lowest byte here: 0x7F0000FF reads as alpha 7F and red FF.
    v.push_back({"AlphaBitfields40",
                 Direct(40, 32, 6, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, 1, 1,
                        Rows(32, {{0x7F0000FF}})),
                 pf32bit,
                 0,
                 1,
                 1,
                 {0x7FFF0000}});
    // A fourth mask of 0 means that there is no alpha channel. The byte 0x12 is then unused and
    // must neither become the alpha nor make the pixel transparent.
    v.push_back(
        {"V3_Bitfields_NoAlphaIsOpaque",
         Direct(56, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, 1, 1, Rows(32, {{0x12345678}})),
         pf32bit,
         0,
         1,
         1,
         {0xFF345678}});
    // A 24-bit pixel is stored as B, G, R. Two of them take 6 bytes, padded to 8, so the second
    // row is right only if the padding is skipped.
    v.push_back(
        {"V4_24bit",
         Direct(108, 24, 0, {}, 2, 2, Rows(24, {{0xFF0000, 0x00FF00}, {0x0000FF, 0x123456}})),
         pf24bit,
         0,
         2,
         2,
         {Blue, 0xFF123456, Red, Green}});
    // Each row takes 9 bytes and 3 of padding. The small values of the second row show any shift
    // at once: 1, 2 and 3 are blue levels, and one byte off would move them to another channel.
    v.push_back(
        {"Win3_24bitTopDown",
         Direct(40, 24, 0, {}, 3, -2, Rows(24, {{0xFF0000, 0x00FF00, 0x0000FF}, {1, 2, 3}})),
         pf24bit,
         0,
         3,
         2,
         {Red, Green, Blue, 0xFF000001, 0xFF000002, 0xFF000003}});

    // RLE8: a run, a delta, end of line, a literal run (odd length, padded) and an end of
    // bitmap before the last row. Rows bottom-up, 4 wide, 4 high.
    v.push_back({"Rle8DeltaAndEarlyEnd",
                 With(Paletted(40, 8, Pal4, 4, 4,
                               {0x01, 0x01,                         // row 0: 1
                                0x00, 0x02, 0x02, 0x01,             // delta (+2, +1)
                                0x01, 0x03,                         // row 1: _ _ _ 3
                                0x00, 0x00,                         // end of line
                                0x00, 0x03, 0x02, 0x03, 0x01, 0x00, // row 2: 2 3 1
                                0x00, 0x01}),                       // end
                      [](BmpFile& f) { f.compression = 1; }),
                 pf8bit,
                 4,
                 4,
                 4,
                 {Black, Black, Black, Black, Green, Blue, Red, Black, Black, Black, Black, Blue,
                  Red, Black, Black, Black}});
    // RLE4: encoded runs alternate the two nibbles; a literal run of 5 nibbles takes 3 bytes + pad.
    v.push_back({"Rle4RunsAndLiteral",
                 With(Paletted(40, 4, Pal4, 6, 2,
                               {0x05, 0x12, 0x00, 0x00,             // 1 2 1 2 1 _
                                0x00, 0x05, 0x32, 0x10, 0x30, 0x00, // 3 2 1 0 3
                                0x00, 0x01}),
                      [](BmpFile& f) { f.compression = 2; }),
                 pf8bit,
                 4,
                 6,
                 2,
                 {Blue, Green, Red, Black, Blue, Black, Red, Green, Red, Green, Red, Black}});

    // OS/2 RLE24: runs carry a B G R colour; literal runs are padded to 16 bits; a delta
    // skips pixels, which stay black. Rows bottom-up, 3 wide.
    v.push_back({"Os2Rle24RunsLiteralDelta",
                 Direct(64, 24, 4, {}, 3, 3,
                        {0x02, 0x00, 0x00, 0xFF, 0x00, 0x00,       // row 0: red red _
                         0x00, 0x03, 0x00, 0xFF, 0x00, 0xFF, 0x00, // row 1: literal of 3
                         0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, //   green blue white
                         0x00, 0x02, 0x01, 0x00,                   // delta (+1, 0)
                         0x01, 0x56, 0x34, 0x12, 0x00, 0x01}),     // row 2: _ 123456 _
                 pf24bit,
                 0,
                 3,
                 3,
                 {Black, 0xFF123456, Black, Green, Blue, White, Red, Red, Black}});
    // The depth decides what compression 4 means: with 24 bits it is RLE24, even in a 40-byte
    // header, while a bit count of 0 goes with embedded JPEG data. The run 02 30 20 10 gives two
    // pixels of 0x102030.
    v.push_back({"Win3HeaderRle24",
                 Direct(40, 24, 4, {}, 2, 1, {0x02, 0x30, 0x20, 0x10, 0x00, 0x01}),
                 pf24bit,
                 0,
                 2,
                 1,
                 {0xFF102030, 0xFF102030}});
    // OS/2 Huffman 1D: white runs are index 0, black runs index 1; rows bottom-up.
    v.push_back({"Os2Huffman1D",
                 With(Paletted(64, 1, {0x0000FF, 0xFFFF00}, 5, 2,
                               FaxEncode({{0, 1, 1, 0, 0}, {1, 1, 1, 1, 1}})),
                      [](BmpFile& f) { f.compression = 3; }),
                 pf8bit,
                 2,
                 5,
                 2,
                 {0xFFFFFF00, 0xFFFFFF00, 0xFFFFFF00, 0xFFFFFF00, 0xFFFFFF00, Blue, 0xFFFFFF00,
                  0xFFFFFF00, Blue, Blue}});
    // Compression 3 at 1 bit is Huffman data, while at 16 or 32 bits it means bit fields. No
    // header field set here tells of the reversed bit order or the byte alignment, so the reader
    // has to find out from the data.
    v.push_back({"Win3HeaderHuffmanLowBitFirstByteAligned",
                 With(Paletted(40, 1, {0x102030, 0xFFFFFF}, 3, -1,
                               FaxEncode({{1, 0, 1}},
                                         FaxOptions{.byteAligned = true, .lowBitFirst = true})),
                      [](BmpFile& f) { f.compression = 3; }),
                 pf8bit,
                 2,
                 3,
                 1,
                 {White, 0xFF102030, White}});
    // 64 bits: linear light to sRGB with rounding (0.5 is level 188), clipped outside
    // 0..1, alpha scaled linearly; an all-zero alpha means opaque as in 32-bit files.
    v.push_back({"SixtyFourBitLinearToSrgb",
                 Direct(40, 64, 0, {}, 3, 1,
                        Rows64({{0, 8192, 4096, 8192, -100, 9000, 100, 4096, 2048, 1000, 20, 0}})),
                 pf32bit,
                 0,
                 3,
                 1,
                 {0xFFBCFF00, 0x801DFF00, 0x00086289}});
    // Near black sRGB is a straight line with slope 12.92: blue 16 / 8192 gives 6.4, so level 6,
    // and green 25 / 8192 gives 10.05, so level 0x0A. The second pixel is all zero and must still
    // come out opaque.
    v.push_back({"SixtyFourBitZeroAlphaIsOpaque",
                 Direct(124, 64, 0, {}, 1, -2, Rows64({{16, 25, 8192, 0}, {0, 0, 0, 0}})),
                 pf32bit,
                 0,
                 1,
                 2,
                 {0xFFFF0A06, Black}});
    // Bit fields of widths other than 5, 6 and 8: 11-11-10 in 32 bits, 7-bit and 1-bit
    // channels in 16, each scaled to the nearest level.
    v.push_back({"Bitfields_11_11_10",
                 Direct(40, 32, 3, {0xFFE00000, 0x001FFC00, 0x000003FF}, 2, 1,
                        Rows(32, {{0x01AFA003, 0xFFFFFFFF}})),
                 pf32bit,
                 0,
                 2,
                 1,
                 {0xFF027D01, White}});
    // Red 64 of 127 is 128.5 and rounds to 129 (0x81), red 1 is 2.008 and gives 2, and a single
    // set bit is a full 255. The fourth mask is 0, so the result is pf24bit although the header
    // has room for alpha.
    v.push_back(
        {"Bitfields16_7_1_1",
         Direct(56, 16, 3, {0x7F00, 0x0080, 0x0001, 0}, 3, 1, Rows(16, {{0x4081, 0x0100, 0x7F00}})),
         pf24bit,
         0,
         3,
         1,
         {0xFF81FFFF, 0xFF020000, Red}});
    return v;
}

class BmpVariantTest : public testing::TestWithParam<VariantCase> {};

TEST_P(BmpVariantTest, ReadsEveryPixel) {
    const VariantCase& c = GetParam();
    std::vector<std::uint8_t> bytes = c.file.Build();
    TBitmap bmp;
    ReadBmpMemory(bytes.data(), bytes.size(), "variant.bmp", bmp);
    // The size checks are ASSERTs, since the loops below ask for every pixel of the expected size
    // and must not run on a smaller bitmap.
    ASSERT_EQ(bmp.Width(), c.width);
    ASSERT_EQ(bmp.Height(), c.height);
    EXPECT_EQ(bmp.PixelFormat(), c.format);
    if (c.format == pf8bit) {
        // A short palette is completed to 256 entries; past the file's own they are black.
        ASSERT_EQ(bmp.Palette().size(), 256u);
        // Starts at the first entry that the file does not give. Entries before it are checked
        // only through the pixels that use them.
        for (std::size_t i = c.paletteSize; i < 256; ++i)
            EXPECT_EQ(bmp.Palette()[i], Black) << "entry " << i;
    }
    // Guards against a slip in the table itself: too short a list would make the loops read past
    // its end.
    ASSERT_EQ(c.expected.size(), std::size_t(c.width) * c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(bmp.PixelColor(x, y), c.expected[std::size_t(y) * c.width + x])
                << std::hex << "pixel (" << x << ", " << y << ")";
}

// Variants() runs when the tests are registered, but the bytes of a file are built only inside its
// own test.
INSTANTIATE_TEST_SUITE_P(Variants, BmpVariantTest, testing::ValuesIn(Variants()),
                         [](const auto& info) { return info.param.name; });

// A file that must be refused, with the words that the message has to contain so that the user
// learns which feature is the obstacle.
struct Unsupported {
    std::string name;
    BmpFile file;
    std::string mentions;
};

class BmpUnsupportedTest : public testing::TestWithParam<Unsupported> {};

TEST_P(BmpUnsupportedTest, RefusesNamingTheFeature) {
    std::vector<std::uint8_t> bytes = GetParam().file.Build();
    TBitmap bmp;
    try {
        // Reaching FAIL means that no exception came. Any exception of another type is not caught
        // here and fails the test as well.
        ReadBmpMemory(bytes.data(), bytes.size(), "odd.bmp", bmp);
        FAIL() << "opened";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().mentions), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("odd.bmp"), std::string::npos) << e.what();
    }
}

// The 64 zero bytes are a full 8 x 8 picture at 8 bits, so the refusal cannot come from data that
// is too short. The message has to give the number 5 itself.
INSTANTIATE_TEST_SUITE_P(Compressions, BmpUnsupportedTest,
                         testing::Values(Unsupported{
                             "Os2CompressionFive",
                             Direct(64, 8, 5, {}, 8, 8, std::vector<std::uint8_t>(64)),
                             "compression type 5"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
