// Coded BMP pixels checked over whole ranges: every bit-field width at every kind of
// position, fax-coded rows in every layout writers use, and the colour profile of a V5
// header.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "BmpTestFile.h"
#include "FaxEncoder.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"

using bmptest::BmpFile;
using bmptest::FaxEncode;
using bmptest::FaxOptions;

namespace {

// Builds valid BMP files in memory, reads them with ReadBmpMemory and compares the result with
// values worked out independently. The bit-field tests run through each mask that MaskCases()
// lists, the fax tests encode random rows with FaxEncode and expect the same pixels back, and the
// last tests look at what Meta() holds for different kinds of V5 colour profile.
struct MaskCase {
    int depth, width, shift;
};

// Also supplies the test names, such as 16bit_width5_shift11, so it may print only letters, digits
// and underscores.
std::ostream& operator<<(std::ostream& os, const MaskCase& c) {
    return os << c.depth << "bit_width" << c.width << "_shift" << c.shift;
}

// Places each width at the bottom, middle and top of the pixel. Where these coincide, the shift is
// added only if it is greater than the last one, because a repeated case would repeat a test name:
// width 15 of 16 gives shifts 0, 0, 1 and keeps 0 and 1, while width 16 keeps just 0.
std::vector<MaskCase> MaskCases() {
    std::vector<MaskCase> v;
    for (int depth : {16, 32})
        for (int width = 1; width <= 16; ++width)
            for (int shift : {0, (depth - width) / 2, depth - width})
                if (v.empty() || v.back().depth != depth || v.back().width != width ||
                    v.back().shift < shift)
                    v.push_back({depth, width, shift});
    return v;
}

class BmpMaskWidthTest : public testing::TestWithParam<MaskCase> {};

// One row holds every value of the channel; the same mask serves red, green, blue (and alpha
// at 32 bits), so every channel path reads each value.
TEST_P(BmpMaskWidthTest, EveryValueScalesToTheNearestLevel) {
    const MaskCase c = GetParam();
    const std::uint32_t max = (1u << c.width) - 1, mask = max << c.shift;
    BmpFile f;
    // A 56-byte header has room for four masks, so alpha can be given along with the colours.
    f.headerSize = 56;
    f.bitCount = std::uint16_t(c.depth);
    f.compression = 3;
    f.masks = {mask, mask, mask, c.depth == 32 ? mask : 0};
    f.width = std::int32_t(max + 1);
    f.height = 1;
    // Stores each value low byte first: with width 5 and shift 5, value 31 becomes 0x03E0, stored
    // as E0 03.
    for (std::uint32_t v = 0; v <= max; ++v)
        for (int b = 0; b < c.depth / 8; ++b)
            f.pixels.push_back(std::uint8_t((v << c.shift) >> (8 * b)));
    while (f.pixels.size() % 4)
        f.pixels.push_back(0);
    std::vector<std::uint8_t> bytes = f.Build();
    TBitmap bmp;
    ReadBmpMemory(bytes.data(), bytes.size(), "masks.bmp", bmp);
    ASSERT_EQ(bmp.Width(), int(max + 1));
    // The reader picks the pixel format, so the number of bytes to compare comes from the picture.
    const int bpp = BytesPerPixel(bmp.PixelFormat());
    for (std::uint32_t v = 0; v <= max; ++v) {
        // Rounds to the nearest of 256 levels, so 0 stays 0 and max becomes 255. With width 5,
        // value 1 gives 8.23 and so 8; with width 16, value 128 gives 0.498 and so 0, but 129
        // gives 0.502 and so 1.
        const auto level = std::uint8_t(std::lround(v * 255.0 / max));
        const std::uint8_t* p = bmp.ScanLine(0) + v * bpp;
        for (int ch = 0; ch < bpp; ++ch)
            ASSERT_EQ(p[ch], level) << "value " << v << ", byte " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, BmpMaskWidthTest, testing::ValuesIn(MaskCases()),
                         [](const auto& info) {
                             std::ostringstream os;
                             os << info.param;
                             return os.str();
                         });

struct FaxCase {
    std::string name;
    int width, height;
    FaxOptions options;
};

std::ostream& operator<<(std::ostream& os, const FaxCase& c) {
    return os << c.name;
}

class BmpHuffmanTest : public testing::TestWithParam<FaxCase> {};

// Random rows of short and long runs (make-up codes up to the shared ones past 1728, and
// runs past 2560 that take several), coded as the case's writer would, read back exactly.
TEST_P(BmpHuffmanTest, RowsReadBackExactly) {
    const FaxCase& c = GetParam();
    // A seed taken from the size makes failures repeatable and gives cases of equal size the same
    // rows, so the 300 x 20 layouts differ only in their coding.
    std::mt19937 rng(std::uint32_t(c.width * 7919 + c.height));
    std::vector<std::vector<int>> rows(std::size_t(c.height));
    for (auto& row : rows) {
        int colour = int(rng() & 1);
        while (int(row.size()) < c.width) {
            // The loop below writes len + 1 pixels, so a run is never empty: about a quarter are 1
            // to 3000 long, the rest 1 to 70, all cut at the row's end.
            int len = rng() % 4 == 0 ? int(rng() % 3000) : int(rng() % 70);
            for (int k = 0; k <= len && int(row.size()) < c.width; ++k)
                row.push_back(colour);
            colour ^= 1;
        }
    }
    BmpFile f;
    // With this header size, compression 3 means Huffman coding; under the mask test's 56-byte
    // header it means bit fields.
    f.headerSize = 64;
    f.bitCount = 1;
    f.compression = 3;
    f.palette = {0xFFFFFF, 0x000000};
    f.width = c.width;
    f.height = -c.height; // top-down: stored rows in picture order
    f.pixels = FaxEncode(rows, c.options);
    std::vector<std::uint8_t> bytes = f.Build();
    TBitmap bmp;
    ReadBmpMemory(bytes.data(), bytes.size(), "fax.bmp", bmp);
    ASSERT_EQ(bmp.Width(), c.width);
    ASSERT_EQ(bmp.Height(), c.height);
    // The 1-bit file is expected to arrive as an 8-bit picture.
    ASSERT_EQ(bmp.PixelFormat(), pf8bit);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(bmp.PixelColor(x, y),
                      rows[std::size_t(y)][std::size_t(x)] ? 0xFF000000u : 0xFFFFFFFFu)
                << "pixel (" << x << ", " << y << ")";
}

// Only the 6000-pixel rows can hold runs past 1728 or 2560, as the others are cut at 300 pixels or
// fewer.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BmpHuffmanTest,
    testing::Values(
        FaxCase{"EndOfLineEveryRow", 300, 20, {}},
        FaxCase{"ByteAlignedEndOfLines", 300, 20, {.byteAligned = true}},
        FaxCase{"LowBitFirst", 300, 20, {.lowBitFirst = true}},
        FaxCase{"NoLeadingEndOfLine", 300, 20, {.leadingEol = false}},
        FaxCase{"NoPageEnd", 300, 20, {.pageEnd = 0}}, FaxCase{"WideRows", 6000, 4, {}},
        FaxCase{"WideRowsLowBitFirstAligned", 6000, 4, {.byteAligned = true, .lowBitFirst = true}},
        FaxCase{"OnePixelWide", 1, 9, {}}),
    [](const auto& info) { return info.param.name; });

// The page end before the last row leaves the rows after it white (palette entry 0).
TEST(BmpHuffmanPage, RowsAfterThePageEndStayWhite) {
    BmpFile f;
    f.headerSize = 64;
    f.bitCount = 1;
    f.compression = 3;
    f.palette = {0xFFFFFF, 0x000000};
    f.width = 4;
    f.height = -3;
    // One row is coded for a height of 3, and the default options add the page end. Without it,
    // the same shortage is an error.
    f.pixels = FaxEncode({{1, 1, 1, 1}});
    std::vector<std::uint8_t> bytes = f.Build();
    TBitmap bmp;
    ReadBmpMemory(bytes.data(), bytes.size(), "fax.bmp", bmp);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(bmp.PixelColor(x, y), y == 0 ? 0xFF000000u : 0xFFFFFFFFu) << x << ", " << y;
}

// Fill before an end-of-line code is passed over however it falls: 63 zero bits, so that the
// code's 1 bit is the last of the first 64 the reader takes in, or 127, past them.
TEST(BmpHuffmanPage, LongFillBeforeEndOfLines) {
    for (std::size_t zeroBytes : {std::size_t{7}, std::size_t{15}}) {
        BmpFile f;
        f.headerSize = 64;
        f.bitCount = 1;
        f.compression = 3;
        f.palette = {0xFFFFFF, 0x000000};
        f.width = 4;
        f.height = -2;
        f.pixels.assign(zeroBytes, 0);
        f.pixels.push_back(0x01); // 7 more zero bits and the end-of-line code's 1
        const std::vector<std::uint8_t> rows =
            FaxEncode({{1, 1, 0, 0}, {0, 1, 1, 0}}, FaxOptions{.leadingEol = false});
        f.pixels.insert(f.pixels.end(), rows.begin(), rows.end());
        std::vector<std::uint8_t> bytes = f.Build();
        TBitmap bmp;
        ReadBmpMemory(bytes.data(), bytes.size(), "fax.bmp", bmp);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(bmp.PixelColor(x, 0), x < 2 ? 0xFF000000u : 0xFFFFFFFFu) << x;
            EXPECT_EQ(bmp.PixelColor(x, 1), x == 1 || x == 2 ? 0xFF000000u : 0xFFFFFFFFu) << x;
        }
    }
}

// The pixel is stored blue, green, red, so 10 20 30 reads as 0xFF302010; the fourth byte pads the
// row to four.
BmpFile V5WithProfile(std::uint32_t csType, std::vector<std::uint8_t> profile) {
    BmpFile f;
    f.headerSize = 124;
    f.bitCount = 24;
    f.width = 1;
    f.height = 1;
    f.pixels = {0x10, 0x20, 0x30, 0x00};
    f.csType = csType;
    f.profile = std::move(profile);
    return f;
}

TEST(BmpProfile, EmbeddedProfileIsKeptWithThePicture) {
    std::vector<std::uint8_t> profile(300);
    // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so a shifted or
    // shortened copy would not compare equal.
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = std::uint8_t(i * 7);
    std::vector<std::uint8_t> bytes = V5WithProfile(0x4D424544, profile).Build(); // "MBED"
    TBitmap bmp;
    ReadBmpMemory(bytes.data(), bytes.size(), "v5.bmp", bmp);
    ASSERT_TRUE(bmp.Meta());
    EXPECT_EQ(bmp.Meta()->iccProfile, profile);
    EXPECT_EQ(bmp.PixelColor(0, 0), 0xFF302010u);
}

// A linked profile is a file name inside the picture: it is never followed.
TEST(BmpProfile, LinkedProfileIsIgnored) {
    const std::string name = "/nonexistent/profile.icc";
    std::vector<std::uint8_t> bytes =
        V5WithProfile(0x4C494E4B, std::vector<std::uint8_t>(name.begin(), name.end())).Build();
    TBitmap bmp;
    ReadBmpMemory(bytes.data(), bytes.size(), "v5.bmp", bmp);
    EXPECT_TRUE(!bmp.Meta() || bmp.Meta()->iccProfile.empty());
    EXPECT_EQ(bmp.PixelColor(0, 0), 0xFF302010u);
}

TEST(BmpProfile, PictureWithoutProfileHasNoProfile) {
    std::vector<std::uint8_t> bytes = V5WithProfile(0x73524742, {}).Build(); // "sRGB"
    TBitmap bmp;
    ReadBmpMemory(bytes.data(), bytes.size(), "v5.bmp", bmp);
    EXPECT_TRUE(!bmp.Meta() || bmp.Meta()->iccProfile.empty());
}

} // namespace
