// The PNG reader and writer: every colour type and bit depth opens in the pixel format that
// holds it, with the exact pixels; pictures written come back equal and in their own format;
// damaged, truncated and oversized files are refused with a message naming them.

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PngTestFile.h"
#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/BmpWriter.h"
#include "files/PictureFile.h"
#include "files/PngCodec.h"

using pngtest::PngLayout;

namespace {

// The colour (0xAARRGGBB) the picture should hold at (x, y).
using Expected = std::function<std::uint32_t(int x, int y)>;

// Packs four channels as 0xAARRGGBB. Each argument must already be within 0 to 255, as nothing is
// masked: a larger value would spill into the channel above it.
std::uint32_t Argb(unsigned a, unsigned r, unsigned g, unsigned b) {
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
}

// 16-bit samples reduced to 8 bits with rounding.
unsigned To8(unsigned v16) {
    // Adding 32767, just under half the divisor, turns the truncating division into rounding to
    // nearest. So 128 gives 65407 / 65535 = 0, 129 gives 65662 / 65535 = 1, and 65535 gives 255.
    // The largest product stays well within 32 bits.
    return (v16 * 255 + 32767) / 65535;
}

// Makes n colours with no alpha: the top byte stays 0 and the callers add their own. Entry 1 is
// 0x356CFE. Blue counts down from 255, so no two entries are equal and a wrong index shows as a
// wrong colour. n must not exceed 256, since 255 - i would turn negative and overwrite the other
// bytes.
std::vector<std::uint32_t> SomePalette(int n) {
    std::vector<std::uint32_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back(std::uint32_t((i * 53) & 0xFF) << 16 |
                    std::uint32_t((i * 101 + 7) & 0xFF) << 8 | std::uint32_t(255 - i));
    return p;
}

// One file to decode and what must come out of it. MakePng turns layout into bytes, while expected
// computes each colour from the same sample function without going through a PNG, so the two sides
// meet only in the comparison.
struct ReadCase {
    const char* name;
    PngLayout layout;
    TPixelFormat format;
    Expected expected;
    int paletteSize = 0; // pf8bit: entries of the file's palette (256 for grey files)
};

// Lets GoogleTest print a failing parameter by its name instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
    return os << c.name;
}

// Sample patterns with every value of the depth appearing somewhere.
unsigned Wave(int x, int y, int c, int depth) {
    const unsigned max = (1u << depth) - 1;
    // The remainder keeps the sample within the depth. At depth 8, pixel (2, 0) has 14, 45 and 76
    // in channels 0, 1 and 2; the step of 31 between channels makes swapped channels visible.
    return unsigned(x * 7 + y * 13 + c * 31 + (x * y) % 5) % (max + 1);
}
// The 16-bit counterpart of Wave. Both bytes of a sample vary, so the reduction to 8 bits has
// something to round: channel 0 of pixel (1, 0) is 1777 + 97 = 1874, which To8 turns into 7.
unsigned Wave16(int x, int y, int c) {
    return unsigned(x * 1777 + y * 6151 + c * 12345 + (x ^ y) * 97) & 0xFFFF;
}

// Builds a layout whose samples come from Wave or Wave16, leaving the size and the other fields at
// the defaults of PngLayout. The sample function captures depth by value because it is called long
// after this function has returned.
PngLayout Layout(pngtest::ColorType color, int depth, bool interlaced = false) {
    PngLayout s;
    s.color = color;
    s.bitDepth = depth;
    s.interlaced = interlaced;
    if (depth == 16)
        s.sample = [](int x, int y, int c) { return Wave16(x, y, c); };
    else
        s.sample = [depth](int x, int y, int c) { return Wave(x, y, c, depth); };
    return s;
}

// Replaces the sampler set by Layout, because Wave covers the whole depth and would produce
// indices past a short palette. With 40 entries, x = 15 and y = 0 give 45 % 40 = 5. PaletteColours
// and the transparency case index the palette unchecked and rely on this.
PngLayout PaletteLayout(int depth, int entries, bool interlaced = false) {
    PngLayout s = Layout(pngtest::Palette, depth, interlaced);
    s.palette = SomePalette(entries);
    s.sample = [entries](int x, int y, int) { return unsigned(x * 3 + y * 5) % unsigned(entries); };
    return s;
}

// The returned function holds its own copy of the layout, so it stays valid after the caller's
// local layout is gone, and later changes to that layout do not reach it. The functions below do
// the same.
Expected PaletteColours(const PngLayout& s) {
    return [s](int x, int y) { return 0xFF000000u | s.palette[s.sample(x, y, 0)]; };
}

// Low depths are stretched to the full range. The division is exact because 255 is a multiple of
// 1, 3, 15 and 255: depth 2 gives 0, 85, 170, 255 and depth 4 gives steps of 17. Only 16-bit
// samples need rounding.
Expected GreyLevels(const PngLayout& s) {
    return [s](int x, int y) {
        unsigned v = s.sample(x, y, 0);
        unsigned g = s.bitDepth == 16 ? To8(v) : v * 255 / ((1u << s.bitDepth) - 1);
        return Argb(255, g, g, g);
    };
}

// Channels at 8 bits: c0 .. c(n-1) of the sample.
unsigned Eight(const PngLayout& s, int x, int y, int c) {
    // Meant for depths 8 and 16; a sample of a lower depth would come back unscaled.
    unsigned v = s.sample(x, y, c);
    return s.bitDepth == 16 ? To8(v) : v;
}

// With alpha set, channel 3 is read as the alpha; otherwise the layout has just three channels and
// the pixel is opaque.
Expected Colours(const PngLayout& s, bool alpha) {
    return [s, alpha](int x, int y) {
        return Argb(alpha ? Eight(s, x, y, 3) : 255, Eight(s, x, y, 0), Eight(s, x, y, 1),
                    Eight(s, x, y, 2));
    };
}

Expected GreyAlphas(const PngLayout& s) {
    return [s](int x, int y) {
        unsigned g = Eight(s, x, y, 0);
        return Argb(Eight(s, x, y, 1), g, g, g);
    };
}

// Changes the file but not the expected colours: the reader must return the stored samples as they
// are, with no gamma or colour correction applied.
ReadCase WithColourChunks(ReadCase c) {
    c.layout.colourChunks = true;
    return c;
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores. Cases that expect pf24bit or pf32bit leave paletteSize at 0, as it is read only for
// pf8bit.
std::vector<ReadCase> ReadCases() {
    std::vector<ReadCase> v;
    for (int depth : {1, 2, 4, 8}) {
        // Lower depths use every index they can hold, while depth 8 stops at 200, so entries 200
        // to 255 test the completion with black.
        const int entries = depth == 8 ? 200 : 1 << depth;
        PngLayout s = PaletteLayout(depth, entries);
        v.push_back({depth == 1   ? "Palette1"
                     : depth == 2 ? "Palette2"
                     : depth == 4 ? "Palette4"
                                  : "Palette8",
                     s, pf8bit, PaletteColours(s), entries});
    }
    // Grey of every depth is expected as pf8bit, even 16 bits, with the level itself as the index
    // into a 256-step grey palette.
    for (int depth : {1, 2, 4, 8, 16}) {
        PngLayout s = Layout(pngtest::Grey, depth);
        v.push_back({depth == 1   ? "Grey1"
                     : depth == 2 ? "Grey2"
                     : depth == 4 ? "Grey4"
                     : depth == 8 ? "Grey8"
                                  : "Grey16",
                     s, pf8bit, GreyLevels(s), 256});
    }
    for (int depth : {8, 16}) {
        PngLayout rgb = Layout(pngtest::Rgb, depth);
        v.push_back({depth == 8 ? "Rgb8" : "Rgb16", rgb, pf24bit, Colours(rgb, false)});
        PngLayout rgba = Layout(pngtest::Rgba, depth);
        v.push_back({depth == 8 ? "Rgba8" : "Rgba16", rgba, pf32bit, Colours(rgba, true)});
        PngLayout ga = Layout(pngtest::GreyAlpha, depth);
        v.push_back({depth == 8 ? "GreyAlpha8" : "GreyAlpha16", ga, pf32bit, GreyAlphas(ga)});
    }
    {
        PngLayout s = PaletteLayout(4, 16, true);
        v.push_back({"Palette4Interlaced", s, pf8bit, PaletteColours(s), 16});
        PngLayout g = Layout(pngtest::Grey, 2, true);
        v.push_back({"Grey2Interlaced", g, pf8bit, GreyLevels(g), 256});
        PngLayout rgb = Layout(pngtest::Rgb, 16, true);
        v.push_back({"Rgb16Interlaced", rgb, pf24bit, Colours(rgb, false)});
        PngLayout rgba = Layout(pngtest::Rgba, 8, true);
        rgba.width = 5; // narrower than the first passes' steps
        // A height of 3 leaves the third Adam7 pass, which starts at row 4, without pixels, while
        // the second, starting at column 4, has a single column. The reader has to cope with both.
        rgba.height = 3;
        v.push_back({"Rgba8InterlacedTiny", rgba, pf32bit, Colours(rgba, true)});
    }
    {
        // Transparency by tRNS: palette entries with alpha, a grey level and a colour made
        // fully transparent.
        PngLayout pal = PaletteLayout(8, 40);
        // Four alpha bytes for 40 entries: index 1 gets 128, and entries from 4 on have no byte
        // and count as opaque. Alpha below 255 is what calls for pf32bit here.
        pal.trns = {0, 128, 255, 7};
        v.push_back({"PaletteTrns", pal, pf32bit, [pal](int x, int y) {
                         unsigned i = pal.sample(x, y, 0);
                         unsigned a = i < pal.trns.size() ? pal.trns[i] : 255;
                         return (a << 24) | pal.palette[i];
                     }});
        // A tRNS chunk whose entries are all 255 hides nothing, so the picture is expected to stay
        // pf8bit and keep its palette.
        PngLayout opaque = PaletteLayout(8, 40);
        opaque.trns = {255, 255};
        v.push_back({"PaletteTrnsAllOpaque", opaque, pf8bit, PaletteColours(opaque), 40});
        PngLayout grey = Layout(pngtest::Grey, 4);
        // For grey files tRNS holds one 16-bit big-endian sample, given at the file's own depth.
        // The key is therefore compared with the raw level 5, before scaling to 5 * 17 = 85.
        grey.trns = {0, 5};
        v.push_back({"GreyTrns", grey, pf32bit, [grey](int x, int y) {
                         unsigned v4 = grey.sample(x, y, 0);
                         unsigned g = v4 * 17;
                         return Argb(v4 == 5 ? 0 : 255, g, g, g);
                     }});
        PngLayout rgb = Layout(pngtest::Rgb, 8);
        rgb.trns = {0, 14, 0, 45, 0, 76}; // the colour of pixel (1, 0)
        v.push_back({"RgbTrns", rgb, pf32bit, [rgb](int x, int y) {
                         // All three channels must match for a pixel to become transparent; it
                         // keeps its colour and loses only its alpha.
                         unsigned r = rgb.sample(x, y, 0), g = rgb.sample(x, y, 1),
                                  b = rgb.sample(x, y, 2);
                         bool key = r == 14 && g == 45 && b == 76;
                         return Argb(key ? 0 : 255, r, g, b);
                     }});
    }
    v.push_back(WithColourChunks({"Rgb8WithGammaAndColourChunks", Layout(pngtest::Rgb, 8), pf24bit,
                                  Colours(Layout(pngtest::Rgb, 8), false)}));
    {
        PngLayout g = Layout(pngtest::Grey, 8);
        v.push_back(
            WithColourChunks({"Grey8WithGammaAndColourChunks", g, pf8bit, GreyLevels(g), 256}));
    }
    return v;
}

class PngReadTest : public ::testing::TestWithParam<ReadCase> {};

// Decodes the file built from the case's layout and checks size, format, palette and then pixels.
// The first checks are assertions that end the test, since the later loops depend on them.
TEST_P(PngReadTest, OpensInItsFormatWithExactPixels) {
    const ReadCase& c = GetParam();
    const std::vector<std::uint8_t> file = pngtest::MakePng(c.layout);
    TBitmap pic;
    DecodePngMemory(file.data(), file.size(), "case.png", pic);
    ASSERT_EQ(pic.Width(), c.layout.width);
    ASSERT_EQ(pic.Height(), c.layout.height);
    ASSERT_EQ(pic.PixelFormat(), c.format);
    if (c.format == pf8bit) {
        // A short palette is completed: the file's entries first, then black.
        ASSERT_EQ(pic.Palette().size(), 256u);
        if (c.layout.color == pngtest::Palette) {
            for (int i = c.paletteSize; i < 256; ++i)
                ASSERT_EQ(pic.Palette()[std::size_t(i)], 0xFF000000u) << i;
        }
        // The palette must be the plain ramp whatever the depth of the file, which makes a pixel's
        // index equal to its grey level.
        if (c.layout.color == pngtest::Grey) {
            for (std::uint32_t i = 0; i < 256; ++i)
                ASSERT_EQ(pic.Palette()[i], Argb(255, i, i, i));
        }
    }
    // Counts every wrong pixel but describes only the first five, so a reader that fails
    // throughout does not flood the log; the final check still reports the total.
    int wrong = 0;
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x) {
            const std::uint32_t want = c.expected(x, y);
            const std::uint32_t got = pic.PixelColor(x, y);
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got
                              << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Png, PngReadTest, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every 16-bit value reduces to the nearest 8-bit one.
TEST(PngRead, SixteenBitGreyRoundsEveryValue) {
    PngLayout s = Layout(pngtest::Grey, 16);
    s.width = 256;
    s.height = 256;
    // 256 x 256 pixels hold each of the 65536 sample values exactly once: pixel (1, 1) has 257,
    // which must become 1.
    s.sample = [](int x, int y, int) { return unsigned(y * 256 + x); };
    const std::vector<std::uint8_t> file = pngtest::MakePng(s);
    TBitmap pic;
    DecodePngMemory(file.data(), file.size(), "grey16.png", pic);
    ASSERT_EQ(pic.PixelFormat(), pf8bit);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(pic.ScanLine(y)[x], To8(unsigned(y * 256 + x))) << x << ", " << y;
}

// ---- writing ----

void Fill(TBitmap& b, int w, int h, TPixelFormat pf, int paletteSize = 256) {
    // Fills a picture with a repeatable pattern written byte by byte. For pf8bit the bytes are
    // indices and are reduced modulo paletteSize, so they stay inside the palette; other formats
    // use the full byte range.
    b.Allocate(w, h, pf);
    if (pf == pf8bit) {
        std::vector<TPaletteEntry> pal;
        for (int i = 0; i < paletteSize; ++i)
            pal.push_back(0xFF000000u | SomePalette(paletteSize)[std::size_t(i)]);
        b.SetPalette(pal);
    }
    const int n = w * BytesPerPixel(pf);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < n; ++i)
            row[i] =
                std::uint8_t((i * 31 + y * 17 + (i * y) % 11) % (pf == pf8bit ? paletteSize : 256));
    }
}

// Compares raw rows, limited to the bytes that hold pixels, so anything beyond them in a row does
// not count. Palettes are not compared: for pf8bit equal indices may still mean different colours,
// and the write test checks the palettes separately.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const std::size_t n = std::size_t(a.Width()) * BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), n) != 0)
            return false;
    return true;
}

struct WriteCase {
    const char* name;
    TPixelFormat format;
    int paletteSize;
    int colorType; // the IHDR colour type the file must have
};

class PngWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Checks one encoded picture three ways: header fields, a round trip through the project's own
// reader, and Qt's decoder, which would expose an error that the writer and reader share.
TEST_P(PngWriteTest, WritesLosslesslyInThePicturesOwnFormat) {
    const WriteCase& c = GetParam();
    TBitmap pic;
    Fill(pic, 61, 19, c.format, c.paletteSize);
    PngBytes bytes = EncodePng(pic, "out.png");
    // 33 bytes are the 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4
    // CRC), so reading the depth at 24 and the colour type at 25 stays within the buffer.
    ASSERT_GT(bytes.size, 33u);
    const std::uint8_t* p = bytes.data.get();
    EXPECT_TRUE(IsPngSignature(p, bytes.size));
    EXPECT_EQ(p[24], 8); // bit depth
    EXPECT_EQ(p[25], c.colorType);

    TBitmap back;
    DecodePngMemory(p, bytes.size, "out.png", back);
    EXPECT_TRUE(SamePixels(back, pic));
    if (c.format == pf8bit) {
        // The palette comes back completed to 256 entries with black.
        ASSERT_EQ(back.Palette().size(), 256u);
        for (std::size_t i = 0; i < 256; ++i)
            EXPECT_EQ(back.Palette()[i], i < pic.Palette().size() ? pic.Palette()[i] : 0xFF000000u);
    }

    // A decoder of its own (Qt's) sees the same colours.
    QImage img = QImage::fromData(p, int(bytes.size), "PNG");
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.width(), pic.Width());
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x) {
            std::uint32_t want = pic.PixelColor(x, y);
            std::uint32_t got = img.pixel(x, y);
            if (c.format == pf32bit && (want >> 24) == 0) {
                want &= 0xFF000000u; // Qt reports fully transparent pixels without colour
                got &= 0xFF000000u;
            }
            ASSERT_EQ(got, want) << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Png, PngWriteTest,
                         ::testing::Values(WriteCase{"Palette256", pf8bit, 256, 3},
                                           WriteCase{"Palette7", pf8bit, 7, 3},
                                           WriteCase{"Rgb", pf24bit, 0, 2},
                                           WriteCase{"Rgba", pf32bit, 0, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// An index past the palette shows as black; the file gets black entries up to it, so every
// decoder shows the same picture.
// A long save reports its rows as it writes them and stops when it is cancelled.
TEST(PngWrite, ReportsItsRowsAndStopsWhenCancelled) {
    TBitmap pic;
    Fill(pic, 40, 300, pf24bit);
    {
        // EncodePng takes no work object; the scope is what connects it to one. The inner block
        // ends this scope before the cancelled one is set up.
        TWork work;
        TWorkScope scope(&work);
        EncodePng(pic, "out.png");
        EXPECT_EQ(work.Total.load(), 300);
        EXPECT_EQ(work.Done.load(), 300);
    }
    TWork cancelled;
    cancelled.Cancelled = true;
    TWorkScope scope(&cancelled);
    EXPECT_THROW(EncodePng(pic, "out.png"), TWorkCancelled);
    // Even with the flag set beforehand, up to 64 rows may be counted before the exception: the
    // test demands an early stop out of 300 rows, not one at the first row.
    EXPECT_LE(cancelled.Done.load(), 64);
}

TEST(PngWrite, PaletteGrowsToCoverEveryIndexInUse) {
    TBitmap pic;
    Fill(pic, 8, 2, pf8bit, 4);
    // The single index outside the four-entry palette; Fill keeps the others at 0 to 3. The
    // colours are compared at the end, so the pixel must look the same before and after.
    pic.ScanLine(1)[5] = 9;
    PngBytes bytes = EncodePng(pic, "out.png");
    TBitmap back;
    DecodePngMemory(bytes.data.get(), bytes.size, "out.png", back);
    ASSERT_EQ(back.PixelFormat(), pf8bit);
    ASSERT_EQ(back.Palette().size(), 256u);
    for (std::size_t i = 4; i < 256; ++i)
        EXPECT_EQ(back.Palette()[i], 0xFF000000u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(back.PixelColor(x, y), pic.PixelColor(x, y));
}

// ---- refusing bad files ----

struct BadCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> make;
    const char* reason; // part of the message after "Cannot open NAME: "
};

std::ostream& operator<<(std::ostream& os, const BadCase& c) {
    return os << c.name;
}

std::vector<std::uint8_t> Good() {
    return pngtest::MakePng(Layout(pngtest::Rgb, 8));
}

// Keeps the first bytes of a valid file. A length beyond the file's size leaves it whole, as the
// resize must not pad it with zeros.
std::vector<std::uint8_t> Cut(std::size_t keep) {
    std::vector<std::uint8_t> f = Good();
    f.resize(std::min(keep, f.size()));
    return f;
}

std::vector<BadCase> BadCases() {
    // The cut points follow the layout of a PNG: 8 ends the signature, 20 falls inside IHDR, 33
    // ends it. Among the sizes, 40000 x 40000 at 4 bytes is 6.4 billion bytes, over a gibibyte
    // though each side is allowed; 60000 x 15000 at 1 byte is 900 million, under it, so the
    // shortness of the file must be the reason given.
    return {
        {"Empty", [] { return std::vector<std::uint8_t>(); }, "it is not a PNG file"},
        {"NotPng", [] { return std::vector<std::uint8_t>{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8}; },
         "it is not a PNG file"},
        {"SignatureOnly", [] { return Cut(8); }, "the PNG file is truncated"},
        {"TruncatedHeader", [] { return Cut(20); }, "the PNG file is truncated"},
        {"TruncatedInTheData", [] { return Cut(Good().size() - 40); }, "the PNG file is truncated"},
        {"NoImageData", [] { return Cut(33); }, "the PNG file is truncated"},
        {"HeaderCrcWrong",
         [] {
             // Byte 29 is the first of the IHDR CRC, after 8 bytes of signature, 8 of length and
             // type and 13 of data. The header fields stay valid, so only the checksum can give
             // the damage away.
             std::vector<std::uint8_t> f = Good();
             f[29] ^= 0x55;
             return f;
         },
         "the PNG data is damaged"},
        {"ImageDataScrambled",
         [] {
             std::vector<std::uint8_t> f = Good();
             // Keep the chunk CRCs right: rebuild the file with broken zlib data.
             std::vector<std::uint8_t> out(f.begin(), f.begin() + 33);
             // A first byte of 0xA7 names compression method 7 in the zlib header, where deflate
             // is 8, so inflating fails at once.
             pngtest::Chunk(out, "IDAT", std::vector<std::uint8_t>(64, 0xA7));
             pngtest::Chunk(out, "IEND", {});
             return out;
         },
         "the PNG data is damaged"},
        {"ZeroWidth", [] { return pngtest::HeaderOnly(0, 10, 8, 2); }, "the PNG data is damaged"},
        {"BadDepthForColour", [] { return pngtest::HeaderOnly(10, 10, 4, 2); },
         "the PNG data is damaged"},
        {"MoreThan65536Columns", [] { return pngtest::HeaderOnly(70000, 1, 8, 0); },
         "the picture is too large: 70000 x 1 pixels"},
        {"MoreThanAGibibyte", [] { return pngtest::HeaderOnly(40000, 40000, 8, 6); },
         "the picture is too large: 40000 x 40000 pixels"},
        // Within the limits, but a few bytes cannot hold 900 MB of rows at any compression.
        {"TooShortForItsSize", [] { return pngtest::HeaderOnly(60000, 15000, 8, 0); },
         "the PNG file is truncated (it is too short for a picture of 60000 x 15000 pixels)"},
        {"LargestSideOfAllPng", [] { return pngtest::HeaderOnly(0x7FFFFFFF, 0x7FFFFFFF, 16, 6); },
         "the picture is too large"},
    };
}

class PngBrokenTest : public ::testing::TestWithParam<BadCase> {};

// Loads the bad file into a picture that already has content. Beyond the message, each refusal
// must leave that content as it was, so the reader may not touch the target before it has
// succeeded.
TEST_P(PngBrokenTest, IsRefusedNamingTheFileAndLeavesThePicture) {
    const BadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.png"));
    const std::vector<std::uint8_t> bytes = c.make();
    {
        // The block closes the file, and so flushes it, before LoadPicture opens it by its path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    TBitmap pic;
    pic.Allocate(3, 2, pf24bit);
    pic.ScanLine(1)[4] = 99;
    for (int entry : {PicturePng, PictureBmp}) {
        if (entry == PictureBmp && !IsPngSignature(bytes.data(), bytes.size()))
            continue; // not a PNG by its content: the BMP reader answers
        try {
            LoadPicture(path, entry, pic);
            ADD_FAILURE() << "opened under entry " << entry;
        } catch (const Exception& e) {
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the message begins with the prefix and the full path.
            const std::string prefix = "Cannot open " + path.toStdString() + ": ";
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(prefix, 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
        EXPECT_EQ(pic.Width(), 3);
        EXPECT_EQ(pic.Height(), 2);
        EXPECT_EQ(pic.ScanLine(1)[4], 99);
    }
}

INSTANTIATE_TEST_SUITE_P(Png, PngBrokenTest, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- choosing the format by the type entry ----

TEST(PngFiles, FirstEntryOpensAPngByItsContentAndTheThirdSavesPng) {
    // The entry passed to SavePicture, not the extension, decides the format written. On loading,
    // the BMP entry goes by the content and accepts the PNG as well.
    QTemporaryDir dir;
    TBitmap pic;
    Fill(pic, 20, 9, pf24bit);
    const QString saved = dir.filePath(QStringLiteral("picture.bmp")); // a misleading name
    SavePicture(saved, PicturePng, pic);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(8);
    EXPECT_TRUE(IsPngSignature(reinterpret_cast<const std::uint8_t*>(head.constData()),
                               std::size_t(head.size())));
    for (int entry : {PictureBmp, PicturePng}) {
        TBitmap back;
        LoadPicture(saved, entry, back);
        EXPECT_TRUE(SamePixels(back, pic)) << entry;
    }
}

// The reverse does not hold: the PNG entry has no fallback to the BMP reader. The whole message is
// compared here, down to the final full stop, and the target must stay empty.
TEST(PngFiles, ThirdEntryRefusesABmpFile) {
    QTemporaryDir dir;
    TBitmap pic;
    Fill(pic, 4, 4, pf24bit);
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    SavePicture(path, PictureBmp, pic);
    TBitmap back;
    try {
        LoadPicture(path, PicturePng, back);
        FAIL() << "a BMP file opened as PNG";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open " + path.toStdString() + ": it is not a PNG file.");
    }
    EXPECT_TRUE(back.Empty());
}

} // namespace
